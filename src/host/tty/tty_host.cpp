// The terminal host: the PC's screen in a terminal's alternate screen, keys
// and mouse from the terminal in raw mode, the wall clock. The terminal is
// given back as it was on every way out: the normal end, signals, crashes.
#include "host/tty/tty_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/picture.h"
#include "host/headless/dump.h"
#include "host/tty/tty_graphics.h"
#include "host/tty/tty_keys.h"
#include "host/tty/tty_probe.h"
#include "host/tty/tty_screen.h"

namespace host::tty {

namespace {

// No autowrap, hidden cursor, mouse reports of every button and motion in
// SGR form; and the alternate screen, whose leaving gives back what the
// terminal showed before. tmux passes no picture through while a pane is
// in its alternate screen: there the screen is cleared on leaving instead.
constexpr char kEnterTerminal[] = "\x1b[?7l\x1b[?25l\x1b[?1003h\x1b[?1006h";
constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kClearScreen[] = "\x1b[0m\x1b[2J\x1b[H";
// The terminal's default background back to its own (OSC 111), after it
// was set to the PC's colour 0 (OSC 11).
constexpr char kResetBackground[] = "\x1b]111\x1b\\";
constexpr char kLeaveTerminal[] = "\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";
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
  volatile sig_atomic_t raw = 0;         // the terminal is in our mode
  volatile sig_atomic_t resized = 0;     // SIGWINCH came
  volatile sig_atomic_t resumed = 0;     // SIGCONT came: set our mode again and repaint
  volatile sig_atomic_t background = 0;  // the default background was set
  bool alternate = true;                 // the alternate screen is used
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
  if (guard.background) write_fd(kResetBackground, sizeof kResetBackground - 1);
  guard.background = 0;
  write_fd(kLeaveTerminal, sizeof kLeaveTerminal - 1);
  if (guard.alternate)
    write_fd(kLeaveAlternate, sizeof kLeaveAlternate - 1);
  else
    write_fd(kClearScreen, sizeof kClearScreen - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &guard.saved);
}

void enter_terminal() {
  termios raw = raw_settings(guard.saved);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  if (guard.alternate) write_fd(kEnterAlternate, sizeof kEnterAlternate - 1);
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

// The terminal's size in cells, and in pixels when it gives them (0 else).
bool terminal_size(int* columns, int* rows, int* width_px, int* height_px) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  *width_px = size.ws_xpixel;
  *height_px = size.ws_ypixel;
  return true;
}

// What tmux says of the pane the program runs in: whether pictures may pass
// through to the terminal it runs in, whether that terminal has 24-bit
// colour, and where the pane sits in it.
struct TmuxPane {
  bool inside = false;  // TMUX is set
  bool passthrough = false;
  bool rgb = false;
  int left = 0, top = 0;
};

// Runs a tmux command (the program's own tmux, found through TMUX) and
// gives its output.
std::string tmux_says(const std::string& arguments) {
  std::string command = "tmux " + arguments + " 2>/dev/null </dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

TmuxPane ask_tmux() {
  TmuxPane pane;
  const char* tmux = std::getenv("TMUX");
  if (!tmux || !*tmux) return pane;
  pane.inside = true;
  // The pane by its id ("%N"), so the answers are this pane's, not the
  // one in front.
  std::string target;
  if (const char* id = std::getenv("TMUX_PANE")) {
    std::string_view v = id;
    if (v.size() > 1 && v.size() < 12 && v[0] == '%' &&
        v.find_first_not_of("0123456789", 1) == std::string_view::npos)
      target = " -t " + std::string(v);
  }
  const std::string allowed = tmux_says("show-options -Apv" + target + " allow-passthrough");
  pane.passthrough = allowed.rfind("on", 0) == 0 || allowed.rfind("all", 0) == 0;
  const std::string facts = tmux_says("display-message -p" + target +
                                      " '#{pane_left} #{pane_top} ,#{client_termfeatures},'");
  std::sscanf(facts.c_str(), "%d %d", &pane.left, &pane.top);
  pane.rgb = facts.find(",RGB,") != std::string::npos;
  return pane;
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
// answers; keys typed meanwhile are kept in `typed`. Inside tmux the
// questions go through to the terminal tmux runs in when tmux lets them,
// else to tmux itself, never with the kitty query, which tmux would take
// as the pane's title.
ProbeAnswers ask_terminal(const TmuxPane& tmux, std::string* typed) {
  ProbeAnswers answers;
  const std::string questions = !tmux.inside       ? probe_questions()
                                : tmux.passthrough ? tmux_passthrough(probe_questions())
                                                   : probe_questions(false);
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
  // `dump_dir`: SKIMMO_DUMP, where the screens are written as the
  // headless host writes them ("" for none).
  TtyHost(const ProbeAnswers& answers, const TmuxPane& tmux, std::string typed,
          std::string dump_dir)
      : answers_(answers), tmux_(tmux), pending_(std::move(typed)), dump_dir_(std::move(dump_dir)) {
    if (!dump_dir_.empty()) mkdir(dump_dir_.c_str(), 0755);
    choose();
    measure();
  }

  void input_wait_begins(const platform::ScreenView& view) override {
    dump(view);
    present(view);
  }
  ~TtyHost() override { restore_terminal(); }

  // Whether pictures go out as sixel or kitty graphics.
  bool shows_pictures() const { return term_.kitty || term_.sixel; }

  // What the host uses, from the answers so far and the environment.
  void choose() {
    const TermChoice choice = choose_terminal(answers_, std::getenv("SKIMMO_TTY_COLORS"),
                                              std::getenv("SKIMMO_TTY_GRAPHICS"),
                                              std::getenv("COLORTERM"), std::getenv("TERM"));
    term_.colors = choice.colors;
    term_.kitty = choice.kitty;
    term_.sixel = choice.sixel;
    if (tmux_.inside) {
      // tmux draws the colours: 24-bit when its client has them, else its
      // 256; pictures only where they pass through.
      const char* forced = std::getenv("SKIMMO_TTY_COLORS");
      if (!forced || !*forced)
        term_.colors = tmux_.rgb ? ColorDepth::truecolor : ColorDepth::xterm256;
      term_.passthrough = tmux_.passthrough;
      term_.pane_left = tmux_.left;
      term_.pane_top = tmux_.top;
      if (!tmux_.passthrough) term_.kitty = term_.sixel = false;
    }
    term_.graphic_w_px = answers_.graphic_w_px;
    term_.graphic_h_px = answers_.graphic_h_px;
  }

  // The terminal's size in cells and the size of a cell in pixels: from
  // the terminal's own size record, else its answers, else 8 x 16.
  void measure() {
    int width_px = 0, height_px = 0;
    terminal_size(&term_.columns, &term_.rows, &width_px, &height_px);
    pixels_known_ = width_px > 0 && height_px > 0;
    const CellSize cell = cell_size(term_.columns, term_.rows, width_px, height_px, answers_);
    term_.cell_w_px = cell.w;
    term_.cell_h_px = cell.h;
  }

  void present(const platform::ScreenView& view) override {
    take_signals();
    if (!dirty_ && view.serial == last_serial_ && view.graphics == last_graphics_) return;
    dirty_ = false;
    last_serial_ = view.serial;
    last_graphics_ = view.graphics;
    std::string out;
    set_background(view, out);
    const int need_columns = view.graphics ? 1 : view.columns;
    const int need_rows = view.graphics ? 1 : std::min(view.rows, kFewestRows);
    // The viewer has returned (to a screen shown or to the message): its
    // picture goes.
    const bool picture_gone = picture_shown_ && !view.graphics;
    if (picture_gone && term_.kitty) out += kitty_delete(term_);
    if (!view.graphics) picture_shown_ = false;
    if (term_.columns < need_columns || term_.rows < need_rows) {
      if (!small_shown_)
        out += too_small_message(need_columns, need_rows, term_.columns, term_.rows);
      small_shown_ = true;
      shown_.valid = false;
      sixel_.reset();
    } else if (view.graphics) {
      small_shown_ = false;
      render_graphics(view, term_, out, &sixel_);
      shown_.valid = false;
      last_cells_.clear();
      picture_shown_ = term_.kitty || term_.sixel;
    } else {
      small_shown_ = false;
      sixel_.reset();
      // A terminal shorter than the screen shows the screen's last row (the
      // file count, a status line) always on its own last row, and above it
      // a view of the other rows that follows the rows written (the bar as
      // it moves) and the cursor.
      const int shown_rows = std::min(view.rows, term_.rows);
      const bool pin = view.rows > shown_rows;
      const int followed = pin ? view.rows - 1 : view.rows;
      int last_changed = -1;
      int first_changed = changed_rows(view, &last_changed);
      last_changed = std::min(last_changed, followed - 1);
      if (first_changed > last_changed) first_changed = last_changed = -1;
      const int cursor = view.cursor_visible && view.cursor_row < followed ? view.cursor_row : -1;
      top_ = follow_rows(top_, followed, pin ? shown_rows - 1 : shown_rows, first_changed,
                         last_changed, cursor);
      frame_ = centre_text(view.columns, shown_rows, term_.columns, term_.rows);
      frame_.pin_last = pin;
      screen_rows_ = view.rows;
      render_text(view, term_.colors, shown_, out, top_, shown_rows, frame_);
    }
    write_fd(out.data(), out.size());
    // tmux knows nothing of a picture passed through: it draws the whole
    // pane again over it.
    if (picture_gone && term_.passthrough) tmux_says("refresh-client");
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
    // Answers of a slow terminal that came after the wait at the start, and
    // the size answers after a resize, are answers still, never keys; the
    // choice is made again with them.
    if (pending_.find('\x1b') != std::string::npos) {
      const ProbeAnswers before = answers_;
      take_probe_answers(pending_, &answers_);
      if (answers_.attributes != before.attributes || answers_.window_w_px != before.window_w_px ||
          answers_.window_h_px != before.window_h_px || answers_.cell_w_px != before.cell_w_px ||
          answers_.cell_h_px != before.cell_h_px) {
        choose();
        measure();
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
        // The terminal's rows are the screen's from the top of the view, and
        // its cells the screen's from the screen's corner; the margins
        // around the screen are not the screen's.
        int row = in.row, column = in.column;
        if (!last_graphics_) {
          row -= frame_.top;
          column -= frame_.left;
          if (row < 0 || column < 0 || column >= 80 || row >= shown_.rows) continue;
          row = frame_.pin_last && row == shown_.rows - 1 ? screen_rows_ - 1 : row + top_;
        }
        target.mouse_move(column, row);
        if (in.press && in.button != 1) target.click(in.button == 0 ? 1 : 2, column, row);
      } else if (in.kind == TermInput::Kind::wheel) {
        target.wheel(in.notch);
      }
    }
    return platform::PollResult::ok;
  }

  int64_t clock_ms() override { return wall_ms(); }
  void sleep_ms(int ms) override { sleep_for_ms(ms); }
  void yield_tick() override { sleep_for_ms(1); }
  bool monitor_settles() const override { return false; }  // shows a new mode at once
  void bell() override { write_fd("\a", 1); }

  void finish(const platform::ScreenView& view, int) override {
    dump(view);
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

  // The terminal's own background (what shows in its padding, past the
  // last whole cell) made the PC's colour 0: the overscan colour in
  // graphics, black in text. Not inside tmux: the background there is the
  // terminal's behind it, shared with other panes.
  void set_background(const platform::ScreenView& view, std::string& out) {
    if (tmux_.inside) return;
    uint32_t rgb = 0;
    if (view.graphics && view.dac) {
      const uint8_t* c = view.dac + static_cast<size_t>(view.overscan) * 3;
      rgb = uint32_t{host::dac_to_8bit(c[0])} << 16 | uint32_t{host::dac_to_8bit(c[1])} << 8 |
            host::dac_to_8bit(c[2]);
    }
    if (guard.background && rgb == background_) return;
    char text[40];
    std::snprintf(text, sizeof text, "\x1b]11;rgb:%02x/%02x/%02x\x1b\\", rgb >> 16,
                  (rgb >> 8) & 0xFF, rgb & 0xFF);
    out += text;
    background_ = rgb;
    guard.background = 1;
  }

  void dump(const platform::ScreenView& view) {
    if (dump_dir_.empty()) return;
    if (!host::write_dump(dump_dir_, ++dump_index_, view))
      std::fprintf(stderr, "cannot write screen dump %d in %s\n", dump_index_, dump_dir_.c_str());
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
      // A pane may have moved in its window.
      if (tmux_.inside) {
        tmux_ = ask_tmux();
        choose();
      }
      measure();
      // A terminal that gives its pixel size only when asked is asked again.
      if (!pixels_known_ && (answers_.window_w_px > 0 || answers_.cell_w_px > 0)) {
        const std::string questions =
            term_.passthrough ? tmux_passthrough(size_questions()) : size_questions();
        write_fd(questions.data(), questions.size());
      }
      shown_.valid = false;
      sixel_.reset();
      small_shown_ = false;
      dirty_ = true;
    }
  }

  ProbeAnswers answers_;  // what the terminal said it speaks
  TmuxPane tmux_;         // what tmux said, inside tmux
  TermGraphics term_;
  bool pixels_known_ = false;   // the terminal's size record gives pixels
  uint32_t background_ = 0;     // the default background set, while guard.background
  bool picture_shown_ = false;  // a kitty or sixel picture is up
  TextFrame frame_;             // where the text screen sits in the terminal
  int screen_rows_ = 25;        // the rows of the text screen last shown
  ShownText shown_;
  SixelEncoder sixel_;
  int top_ = 0;                      // the screen row on the terminal's top row
  std::vector<uint8_t> last_cells_;  // the text screen last shown, to see which rows change
  uint32_t last_serial_ = 0;
  bool last_graphics_ = false;
  bool dirty_ = true;         // repaint whatever the serial says
  bool small_shown_ = false;  // the too-small message is up
  std::string pending_;       // input bytes not decoded yet
  std::string dump_dir_;      // SKIMMO_DUMP, "" for none
  int dump_index_ = 0;
  int64_t last_byte_ms_ = 0;
};

}  // namespace

std::unique_ptr<platform::Host> make_tty_host() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  if (tcgetattr(STDIN_FILENO, &guard.saved) != 0) return nullptr;
  install_handlers();
  const TmuxPane tmux = ask_tmux();
  guard.alternate = !tmux.passthrough;
  enter_terminal();
  std::string typed;
  const ProbeAnswers answers = ask_terminal(tmux, &typed);
  const char* dump = std::getenv("SKIMMO_DUMP");
  auto host = std::make_unique<TtyHost>(answers, tmux, std::move(typed), dump ? dump : "");
  // Inside tmux, a terminal behind it that shows no pictures leaves the
  // alternate screen free to use.
  if (!guard.alternate && !host->shows_pictures()) {
    guard.alternate = true;
    write_fd(kEnterAlternate, sizeof kEnterAlternate - 1);
  }
  return host;
}

}  // namespace host::tty
