#pragma once
// Runs the real binary in a pseudo-terminal, as a person at a terminal would.

#include <map>
#include <string>
#include <vector>

namespace skimmo_test {

class PtyRun {
 public:
  // Starts the binary with these arguments and variables in a terminal of
  // `columns` x `rows`.
  PtyRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::string& cwd, int columns = 80, int rows = 25);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads output until it holds `text` or `timeout_ms` pass; true when found.
  bool wait_for(const std::string& text, int timeout_ms = 10000);
  void type(const std::string& bytes);
  // The terminal takes a new size (its pixel size 0 when it gives none);
  // the program gets SIGWINCH.
  void resize(int columns, int rows, int width_px = 0, int height_px = 0);
  void signal(int sig);
  // Waits for the end of the process; its exit status (128 + signal when killed).
  int wait_exit(int timeout_ms = 10000);
  const std::string& output() const { return output_; }
  // The terminal's settings as the process left them: echo and canonical input.
  bool echo_on() const;
  bool canonical_on() const;

 private:
  void read_some(int timeout_ms);

  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string output_;
};

}  // namespace skimmo_test
