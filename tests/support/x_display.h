#pragma once
// A virtual X display (Xvfb) for tests of the window host, with the tools
// that drive it as a person would: xdotool for keys and window names,
// ImageMagick's import for screenshots, openbox as a window manager.

#include <map>
#include <string>
#include <vector>

#include "support/png_read.h"

namespace skimmo_test {

class XDisplay {
 public:
  // Starts Xvfb with one screen of `width` x `height` on a free display
  // number, and openbox on it when `window_manager`.
  XDisplay(int width, int height, bool window_manager);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Whether Xvfb (and the tools) are installed: tests skip without them.
  static bool available(std::string* missing);
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"

  // Runs a command with the display set; its standard output, trimmed.
  std::string run(const std::string& command) const;
  // A screenshot of the whole screen.
  bool screenshot(const std::string& path, Png* png) const;

 private:
  bool probe_window_shows() const;

  std::string name_;
  int server_ = -1;
  int window_manager_ = -1;
};

// The program on the window host in an X display.
class WindowRun {
 public:
  WindowRun(const XDisplay& display, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const std::string& cwd);
  ~WindowRun();
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // Waits until the program's window exists; its X id ("" on time-out).
  std::string wait_for_window(int timeout_ms = 10000);
  // The number of screen dumps written so far (SKIMMO_DUMP).
  int dumps() const;
  // Waits until at least `count` dumps are written; false on time-out.
  bool wait_for_dumps(int count, int timeout_ms = 10000) const;
  std::string dump_path(int index, const char* extension) const;
  // Waits for the program to end by itself; its exit status, -1 when it
  // still runs after `timeout_ms` (stop ends it then).
  int wait_exit(int timeout_ms = 10000);
  // Ends the program (SIGTERM, as a closed session would) and waits.
  int stop();
  const std::string& dump_dir() const { return dump_dir_; }
  // The program's process id (-1 once it has ended).
  int pid() const { return pid_; }

 private:
  const XDisplay& display_;
  std::string dump_dir_;
  std::string window_;
  int pid_ = -1;
};

}  // namespace skimmo_test
