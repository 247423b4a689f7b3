// The terminal host: the PC's screen in a terminal's alternate screen, keys
// and mouse from the terminal in raw mode, the wall clock. The terminal is
// given back as it was on every way out: the normal end, signals, crashes.
#include "host/tty/tty_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/tty/tty_graphics.h"
#include "host/tty/tty_keys.h"
#include "host/tty/tty_probe.h"
#include "host/tty/tty_screen.h"

namespace host::tty {

namespace {

// Alternate screen, no autowrap, hidden cursor, mouse reports of every
// button and motion in SGR form.
constexpr char kEnterTerminal[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?1003h\x1b[?1006h";
constexpr char kLeaveTerminal[] =
    "\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
// An ESC with nothing after it for this long is the ESC key.
constexpr int64_t kEscapeWaitMs = 30;
// How long the terminal may take to answer what it speaks; a terminal that
// answers nothing at all costs this once, at the start.
constexpr int64_t kProbeWaitMs = 300;
// The fewest rows a text screen is shown in: a 25-row screen is followed
// through a 24-row view.
constexpr int kFewestRows = 24;

// What the signal handlers need: the terminal's settings to give back. A
// signal handler can reach nothing else, so this one record is file-wide.
struct TerminalGuard {
  termios saved{};
  volatile sig_atomic_t raw = 0;      // the terminal is in our mode
  volatile sig_atomic_t resized = 0;  // SIGWINCH came
  volatile sig_atomic_t resumed = 0;  // SIGCONT came: set our mode again and repaint
  bool handlers_installed = false;
};
TerminalGuard guard;

void write_fd(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

termios raw_settings(const termios& saved) {
  termios raw = saved;
  // Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes; the program reads them as keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Async-signal-safe: only write() and tcsetattr().
void restore_terminal() {
  if (!guard.raw) return;
  guard.raw = 0;
  write_fd(kLeaveTerminal, sizeof kLeaveTerminal - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &guard.saved);
}

void enter_terminal() {
  termios raw = raw_settings(guard.saved);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  write_fd(kEnterTerminal, sizeof kEnterTerminal - 1);
  guard.raw = 1;
}

void on_crash(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void on_resize(int) {
  guard.resized = 1;
}

void on_stop(int) {
  int saved_errno = errno;
  bool was_raw = guard.raw;
  restore_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again.
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  if (was_raw) guard.resumed = 1;
  errno = saved_errno;
}

void at_exit() {
  restore_terminal();
}

void install_handlers() {
  if (guard.handlers_installed) return;
  guard.handlers_installed = true;
  std::atexit(at_exit);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_crash;
  action.sa_flags = SA_RESETHAND;
  // SIGQUIT is not among them: it ends the run through the exit routine.
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
    sigaction(sig, &action, nullptr);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_stop;
  action.sa_flags = 0;
  sigaction(SIGTSTP, &action, nullptr);
}

bool terminal_size(int* columns, int* rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

int64_t wall_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int64_t steady_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void sleep_for_ms(int ms) {
  if (ms <= 0) return;
  timespec span{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

// Asks the terminal what it speaks (in raw mode) and waits a little for the
// answers; keys typed meanwhile are kept in `typed`.
ProbeAnswers ask_terminal(std::string* typed) {
  ProbeAnswers answers;
  const std::string questions = probe_questions();
  write_fd(questions.data(), questions.size());
  std::string input;
  const int64_t until = steady_ms() + kProbeWaitMs;
  while (!answers.attributes) {
    const int64_t left = until - steady_ms();
    if (left <= 0) break;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0 || !(fd.revents & POLLIN)) continue;
    char buffer[512];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    input.append(buffer, static_cast<size_t>(n));
    take_probe_answers(input, &answers);
  }
  *typed = input;
  return answers;
}

class TtyHost final : public platform::Host {
 public:
  // `answers`: what the terminal said it speaks; `typed`: keys that came
  // with the answers.
  TtyHost(const ProbeAnswers& answers, std::string typed)
      : answers_(answers), pending_(std::move(typed)) {
    choose();
    terminal_size(&term_.columns, &term_.rows);
  }
  ~TtyHost() override { restore_terminal(); }

  // What the host uses, from the answers so far and the environment.
  void choose() {
    const TermChoice choice = choose_terminal(answers_, std::getenv("SKIMMO_TTY_COLORS"),
                                              std::getenv("SKIMMO_TTY_GRAPHICS"),
                                              std::getenv("COLORTERM"), std::getenv("TERM"));
    term_.colors = choice.colors;
    term_.kitty = choice.kitty;
    term_.sixel = choice.sixel;
  }

  void present(const platform::ScreenView& view) override {
    take_signals();
    if (!dirty_ && view.serial == last_serial_ && view.graphics == last_graphics_) return;
    dirty_ = false;
    last_serial_ = view.serial;
    last_graphics_ = view.graphics;
    std::string out;
    const int need_columns = view.graphics ? 1 : view.columns;
    const int need_rows = view.graphics ? 1 : std::min(view.rows, kFewestRows);
    if (term_.columns < need_columns || term_.rows < need_rows) {
      if (!small_shown_)
        out = too_small_message(need_columns, need_rows, term_.columns, term_.rows);
      small_shown_ = true;
      shown_.valid = false;
      sixel_.reset();
    } else if (view.graphics) {
      small_shown_ = false;
      render_graphics(view, term_, out, &sixel_);
      shown_.valid = false;
      last_cells_.clear();
    } else {
      small_shown_ = false;
      sixel_.reset();
      const int shown_rows = std::min(view.rows, term_.rows);
      int last_changed = -1;
      const int first_changed = changed_rows(view, &last_changed);
      top_ = follow_rows(top_, view.rows, shown_rows, first_changed, last_changed,
                         view.cursor_visible ? view.cursor_row : -1);
      render_text(view, term_.colors, shown_, out, top_, shown_rows);
    }
    write_fd(out.data(), out.size());
  }

  platform::PollResult poll_input(platform::InputTarget& target, bool, bool) override {
    take_signals();
    char buffer[512];
    for (;;) {
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) break;
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        // The terminal has gone: take it as Ctrl-Break, so the run ends.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) target.interrupt();
        break;
      }
      pending_.append(buffer, static_cast<size_t>(n));
      last_byte_ms_ = steady_ms();
    }
    // Answers of a slow terminal that came after the wait at the start are
    // answers still, never keys; the choice is made again with them.
    if (!answers_.attributes && !pending_.empty()) {
      take_probe_answers(pending_, &answers_);
      if (answers_.attributes) {
        choose();
        shown_.valid = false;
        sixel_.reset();
        dirty_ = true;
      }
    }
    bool quiet = steady_ms() - last_byte_ms_ >= kEscapeWaitMs;
    while (!pending_.empty()) {
      TermInput in = decode_terminal_input(pending_, quiet);
      if (in.kind == TermInput::Kind::incomplete) break;
      pending_.erase(0, in.length);
      if (in.kind == TermInput::Kind::key) {
        target.key(in.word);
      } else if (in.kind == TermInput::Kind::mouse) {
        // The terminal's rows are the screen's from the top of the view.
        const int row = in.row + top_;
        target.mouse_move(in.column, row);
        if (in.press && in.button != 1) target.click(in.button == 0 ? 1 : 2, in.column, row);
      } else if (in.kind == TermInput::Kind::wheel) {
        target.wheel(in.notch);
      }
    }
    return platform::PollResult::ok;
  }

  int64_t clock_ms() override { return wall_ms(); }
  void sleep_ms(int ms) override { sleep_for_ms(ms); }
  void yield_tick() override { sleep_for_ms(1); }
  void bell() override { write_fd("\a", 1); }

  void finish(const platform::ScreenView& view, int) override {
    restore_terminal();
    // The last screen stays in the terminal, as a return to the prompt left it.
    if (!view.graphics && view.cells) {
      std::string text = plain_text(view);
      write_fd(text.data(), text.size());
    }
  }

 private:
  // The first and (in `last`) the last row of `view` that differ from the
  // text screen shown before; -1 when none do. A first screen changes all.
  int changed_rows(const platform::ScreenView& view, int* last) {
    const size_t size = static_cast<size_t>(view.rows) * 80 * 2;
    int first = -1;
    *last = -1;
    if (last_cells_.size() != size) {
      first = 0;
      *last = view.rows - 1;
    } else {
      for (int row = 0; row < view.rows; ++row) {
        const size_t at = static_cast<size_t>(row) * 80 * 2;
        if (std::memcmp(last_cells_.data() + at, view.cells + at,
                        static_cast<size_t>(view.columns) * 2) == 0)
          continue;
        if (first < 0) first = row;
        *last = row;
      }
    }
    last_cells_.assign(view.cells, view.cells + size);
    return first;
  }

  void take_signals() {
    if (guard.resumed) {
      guard.resumed = 0;
      enter_terminal();
      shown_.valid = false;
      sixel_.reset();
      dirty_ = true;
    }
    if (guard.resized) {
      guard.resized = 0;
      terminal_size(&term_.columns, &term_.rows);
      shown_.valid = false;
      sixel_.reset();
      small_shown_ = false;
      dirty_ = true;
    }
  }

  ProbeAnswers answers_;  // what the terminal said it speaks
  TermGraphics term_;
  ShownText shown_;
  SixelEncoder sixel_;
  int top_ = 0;                      // the screen row on the terminal's top row
  std::vector<uint8_t> last_cells_;  // the text screen last shown, to see which rows change
  uint32_t last_serial_ = 0;
  bool last_graphics_ = false;
  bool dirty_ = true;         // repaint whatever the serial says
  bool small_shown_ = false;  // the too-small message is up
  std::string pending_;       // input bytes not decoded yet
  int64_t last_byte_ms_ = 0;
};

}  // namespace

std::unique_ptr<platform::Host> make_tty_host() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  if (tcgetattr(STDIN_FILENO, &guard.saved) != 0) return nullptr;
  install_handlers();
  enter_terminal();
  std::string typed;
  const ProbeAnswers answers = ask_terminal(&typed);
  return std::make_unique<TtyHost>(answers, std::move(typed));
}

}  // namespace host::tty
