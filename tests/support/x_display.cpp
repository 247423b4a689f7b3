// Xvfb, openbox and the program's window for end-to-end tests.
#include "support/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace skimmo_test {

namespace fs = std::filesystem;

namespace {

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(start, end - start) + "/" + tool;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void end_child(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleep_ms(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

bool XDisplay::available(std::string* missing) {
  for (const char* tool : {"Xvfb", "xdotool", "import", "openbox"})
    if (!on_path(tool)) {
      *missing = tool;
      return false;
    }
  return true;
}

XDisplay::XDisplay(int width, int height, bool window_manager) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = fork();
  if (server_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display and writes its number.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  if (window_manager) {
    window_manager_ = fork();
    if (window_manager_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", name_.c_str(), 1);
      execlp("openbox", "openbox", static_cast<char*>(nullptr));
      _exit(127);
    }
    // openbox names itself on the root window early in its start, and
    // manages new windows only once the start is over: a window mapped
    // before then can stay unmapped. It is ready when a probe window of
    // its own shows.
    for (int i = 0;
         i < 500 && run("xprop -root _NET_SUPPORTING_WM_CHECK").find('#') == std::string::npos; ++i)
      sleep_ms(10);
    for (int attempt = 0; attempt < 10 && !probe_window_shows(); ++attempt) {
    }
  }
}

// Shows a small window of another client for a moment; true when the
// window manager mapped it within a second.
bool XDisplay::probe_window_shows() const {
  const int probe = fork();
  if (probe == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", name_.c_str(), 1);
    execlp("xmessage", "xmessage", "-name", "skimmo-probe", "-timeout", "10", "probe",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (probe < 0) return false;
  bool shown = false;
  for (int waited = 0; waited < 1000 && !shown; waited += 20) {
    shown = !run("xdotool search --onlyvisible --classname skimmo-probe").empty();
    if (!shown) sleep_ms(20);
  }
  end_child(probe);
  // Gone before the test's own windows come.
  for (int i = 0; i < 200 && !run("xdotool search --classname skimmo-probe").empty(); ++i)
    sleep_ms(10);
  return shown;
}

XDisplay::~XDisplay() {
  end_child(window_manager_);
  end_child(server_);
}

std::string XDisplay::run(const std::string& command) const {
  std::string full = "DISPLAY=" + name_ + " " + command + " 2>/dev/null";
  std::FILE* p = popen(full.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool XDisplay::screenshot(const std::string& path, Png* png) const {
  run("import -window root png:" + path);
  return read_png(path, png);
}

WindowRun::WindowRun(const XDisplay& display, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd)
    : display_(display) {
  std::string base = (fs::temp_directory_path() / "skimmo-window-XXXXXX").string();
  if (!mkdtemp(base.data())) return;
  dump_dir_ = base;
  pid_ = fork();
  if (pid_ == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SKIMMO_HOST", "sdl", 1);
    setenv("SKIMMO_DUMP", dump_dir_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Under the sanitizers: the window's libraries (SDL and the D-Bus
    // connection it opens) keep blocks to the end of the process, which
    // LeakSanitizer would report with status 1 on every ending; the
    // program's own code is checked for leaks by its headless runs.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> argv_s{SKIMMO_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

WindowRun::~WindowRun() {
  stop();
  if (!dump_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dump_dir_, ec);
  }
}

std::string WindowRun::wait_for_window(int timeout_ms) {
  // The library may make its window again when it sets up drawing, so a
  // window found before the first screen is drawn can be gone a moment
  // later: it is looked up once the first dump is written.
  const int64_t until = now_ms() + timeout_ms;
  std::string found;
  while (now_ms() < until) {
    const bool drawn = dumps() >= 1;
    std::string id = display_.run("xdotool search --all --onlyvisible --pid " +
                                  std::to_string(pid_) + " --name SKIMMO");
    if (!id.empty()) {
      found = id.substr(0, id.find('\n'));
      if (drawn) break;
    }
    sleep_ms(50);
  }
  window_ = found;
  return window_;
}

int WindowRun::dumps() const {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dump_dir_, ec)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".txt" || ext == ".png") ++n;
  }
  return n;
}

bool WindowRun::wait_for_dumps(int count, int timeout_ms) const {
  const int64_t until = now_ms() + timeout_ms;
  while (dumps() < count) {
    if (now_ms() >= until) return false;
    sleep_ms(20);
  }
  // The last one is written whole before the program reads a key again.
  sleep_ms(100);
  return true;
}

std::string WindowRun::dump_path(int index, const char* extension) const {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.%s", index, extension);
  return dump_dir_ + name;
}

int WindowRun::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = 0;
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    sleep_ms(10);
  }
  return -1;
}

int WindowRun::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    sleep_ms(10);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return 128 + SIGKILL;
}

}  // namespace skimmo_test
