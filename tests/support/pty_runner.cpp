// Pseudo-terminal runs of the real binary.
#include "support/pty_runner.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace skimmo_test {

// Starts the binary on a pseudo-terminal of its own and drives it from the master side. Nothing
// reads in the background: output_ grows only while wait_for or wait_exit runs, so a test has to
// call one of them before it looks at output(). wait_exit also sets status_, which tells the
// destructor that the child has already been reaped.
PtyRun::PtyRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& cwd, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  termios settings{};
  // Starts from raw settings and turns on echo, line input, signals and newline translation, so
  // the child gets the same terminal wherever the tests run.
  cfmakeraw(&settings);
  settings.c_lflag |= ECHO | ICANON | ISIG;
  settings.c_iflag |= ICRNL;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_cc[VMIN] = 1;
  pid_ = forkpty(&master_, nullptr, &settings, &size);
  if (pid_ == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("TERM", "xterm-256color", 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    // The child leaves by _exit, which skips the exit handlers and stream buffers copied from the
    // test process. A status of 126 means the directory could not be entered, 127 that the binary
    // could not be started.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::string binary = SKIMMO_BINARY;
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  // A status_ still below 0 means the child was not reaped: it is killed and waited for so that no
  // zombie stays. After a reap the pid may belong to another process, so it is left alone.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyRun::resize(int columns, int rows, int width_px, int height_px) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_xpixel = static_cast<unsigned short>(width_px);
  size.ws_ypixel = static_cast<unsigned short>(height_px);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyRun::read_some(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) output_.append(buffer, static_cast<size_t>(n));
}

bool PtyRun::wait_for(const std::string& text, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches everything since the start, so text that was already printed earlier matches at once.
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    read_some(20);
  }
  return true;
}

void PtyRun::type(const std::string& bytes) {
  ssize_t n = write(master_, bytes.data(), bytes.size());
  (void)n;
}

void PtyRun::signal(int sig) {
  kill(pid_, sig);
}

int PtyRun::wait_exit(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Reads on every turn, because a child that fills the terminal's buffer would block and never
    // exit.
    read_some(10);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // What the child wrote just before its end may still wait in the terminal, so a few more
      // reads collect it.
      for (int i = 0; i < 20; ++i) read_some(5);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // The child keeps running and status_ stays -1, so a later call can wait again, or the
    // destructor kills it.
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
}

// On Linux the master side reports the terminal's own settings, so this works after the child has
// ended too.
bool PtyRun::echo_on() const {
  termios t{};
  return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO);
}

bool PtyRun::canonical_on() const {
  termios t{};
  return tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON);
}

}  // namespace skimmo_test
