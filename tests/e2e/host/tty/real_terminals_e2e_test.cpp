// The program in real terminals on a virtual X display: xterm as a VT340
// with sixel, kitty with its graphics protocol, and tmux inside xterm with
// its passthrough. Screenshots are compared with the screen dump: the
// picture whole, in its shape, centred, in its colours, and nothing of the
// terminal's own white background. tmux's own 80 x 24 pane is read back
// through tmux. Each part is skipped where its terminal is not installed
// or cannot start (kitty needs OpenGL, in software here).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_writer.h"
#include "support/png_read.h"
#include "support/process_tree.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"
#include "support/tmux_server.h"
#include "support/x_display.h"

namespace {

using skimmo_test::Png;
using skimmo_test::TempDir;
using skimmo_test::XDisplay;

using Rgb = std::array<int, 3>;

// The picture: eight bands of 40 pixels, none of them black (colour 0, the
// border) or white (the terminals' background here).
constexpr std::array<Rgb, 8> kBands = {{{255, 0, 0},
                                        {0, 255, 0},
                                        {0, 0, 255},
                                        {255, 255, 0},
                                        {255, 0, 255},
                                        {0, 255, 255},
                                        {255, 128, 0},
                                        {128, 128, 128}}};
constexpr int kColourSlack = 12;  // a band's colour on screen within this of its own

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool near(const Rgb& a, const Rgb& b, int slack = kColourSlack) {
  for (size_t k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > slack) return false;
  return true;
}

Rgb pixel(const Png& png, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(png.width) + x) * 3;
  return {png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
}

// Runs a command and gives its standard output.
std::string output_of(const std::string& command) {
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// A terminal program started on the display, with the variables given;
// ended (SIGTERM, then SIGKILL) when the test ends.
class TerminalProcess {
 public:
  TerminalProcess(const XDisplay& x, const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", x.name().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("TMUX");
      unsetenv("TMUX_PANE");
      unsetenv("COLORTERM");
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<std::string> args = argv;
      std::vector<char*> raw;
      for (std::string& a : args) raw.push_back(a.data());
      raw.push_back(nullptr);
      execvp(raw[0], raw.data());
      _exit(127);
    }
  }
  ~TerminalProcess() {
    if (pid_ <= 0) return;
    // What runs in the terminal has a session of its own: it is waited for
    // too, so that none writes into the test's folders once they are gone.
    const std::vector<pid_t> inside = skimmo_test::descendants_of(pid_);
    // The whole group: the terminal and what runs in it.
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        kill(-pid_, SIGKILL);  // what may be left of the group
        skimmo_test::wait_until_gone(inside);
        return;
      }
      sleep_ms(10);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    skimmo_test::wait_until_gone(inside);
  }
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;
  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  int pid_ = -1;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The terminal's window on the display (the only one there): its place
// from the server's window tree.
Rect terminal_window(const XDisplay& x, const char* window_class) {
  const std::string tree = x.run("xwininfo -root -tree");
  Rect best;
  size_t at = 0;
  while ((at = tree.find('\n', at)) != std::string::npos) {
    ++at;
    const std::string line = tree.substr(at, tree.find('\n', at) - at);
    if (line.find(window_class) == std::string::npos) continue;
    // "  0x400022 "title": ("xterm" "XTerm")  724x589+0+0  +0+0"
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    Rect r;
    if (std::sscanf(line.c_str() + paren + 1, " %dx%d+%d+%d", &r.w, &r.h, &r.x, &r.y) != 4)
      continue;
    if (r.w * r.h > best.w * best.h) best = r;
  }
  return best;
}

// What a screenshot shows of the picture in the terminal's window.
struct Shown {
  Rect picture;           // the box of the bands' colours
  int bands_right = 0;    // bands whose colour is right at their centre
  int white_samples = 0;  // samples of the terminal's own background
  int stray_samples = 0;  // samples neither the picture's nor colour 0's
  // Pixels, on three rows across the picture, not of the band the dump has
  // there (a pixel from a band's edge counts for either band): a picture
  // shifted, wrapped or sheared has them.
  int misplaced = 0;
  std::string report;
};

Shown look(const Png& shot, const Rect& win, const std::array<Rgb, 8>& bands) {
  Shown s;
  int x0 = win.x + win.w, y0 = win.y + win.h, x1 = -1, y1 = -1;
  for (int y = win.y; y < win.y + win.h && y < shot.height; ++y)
    for (int x = win.x; x < win.x + win.w && x < shot.width; ++x) {
      const Rgb c = pixel(shot, x, y);
      bool band = false;
      for (const Rgb& b : bands) band = band || near(c, b);
      if (band) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      // Samples on a grid of 3 pixels: the background, or anything else.
      if (x % 3 == 0 && y % 3 == 0) {
        if (near(c, {255, 255, 255}, 20))
          ++s.white_samples;
        else if (!band && !near(c, {0, 0, 0}))
          ++s.stray_samples;
      }
    }
  if (x1 < 0) return s;
  s.picture = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (size_t i = 0; i < bands.size(); ++i) {
    const int cx = x0 + static_cast<int>((2 * i + 1) * static_cast<size_t>(s.picture.w) / 16);
    const Rgb c = pixel(shot, cx, y0 + s.picture.h / 2);
    if (near(c, bands[i])) ++s.bands_right;
    char line[96];
    std::snprintf(line, sizeof line, " band %zu (%d,%d,%d)", i, c[0], c[1], c[2]);
    s.report += line;
  }
  for (int k = 1; k <= 3; ++k) {
    const int y = y0 + s.picture.h * k / 4;
    for (int x = 0; x < s.picture.w; ++x) {
      const Rgb c = pixel(shot, x0 + x, y);
      bool right = false;
      for (int dx : {-1, 0, 1}) {
        const int band = std::clamp((x + dx) * 8 / s.picture.w, 0, 7);
        right = right || near(c, bands[static_cast<size_t>(band)]);
      }
      if (!right) ++s.misplaced;
    }
  }
  return s;
}

class RealTerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!XDisplay::available(&missing)) GTEST_SKIP() << missing << " is not installed";
    home_.write("SKIMMO.CFG", "# colours\n");
    testsupport::BmpImage bmp;
    bmp.width = 320;
    bmp.height = 200;
    bmp.bits = 8;
    bmp.palette.assign(256 * 3, 0);
    for (size_t i = 0; i < kBands.size(); ++i)
      for (size_t k = 0; k < 3; ++k)
        bmp.palette[(i + 1) * 3 + k] = static_cast<uint8_t>(kBands[i][k]);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) bmp.pixels.push_back(static_cast<uint8_t>(1 + x / 40));
    std::vector<uint8_t> bytes = testsupport::encode_bmp(bmp);
    dir_.write("bands.bmp", std::string(bytes.begin(), bytes.end()));
  }

  // What the program needs in every terminal: its side files, its dumps,
  // the terminal host.
  std::map<std::string, std::string> env(const TempDir& dumps) const {
    return {{"SKIMMO_HOME", home_.path()}, {"SKIMMO_HOST", "tty"}, {"SKIMMO_DUMP", dumps.path()}};
  }
  std::string skimmo_command() const {
    return std::string("cd '") + dir_.path() + "' && exec '" + SKIMMO_BINARY + "' bands.bmp";
  }
  // xterm as a VT340 with 256 colour registers, sixel scrolling as it
  // comes, on the white background the picture must cover.
  std::vector<std::string> xterm(int columns, int rows, const std::string& command) const {
    return {"xterm",
            "-ti",
            "vt340",
            "-xrm",
            "XTerm*numColorRegisters: 256",
            "-xrm",
            "XTerm*decTerminalID: vt340",
            "-bg",
            "white",
            "-fg",
            "black",
            "-geometry",
            std::to_string(columns) + "x" + std::to_string(rows) + "+0+0",
            "-e",
            "sh",
            "-c",
            command};
  }

  // The band colours of the picture the program showed: its dump, the
  // colours at each band's centre.
  bool dumped_bands(const TempDir& dumps, std::array<Rgb, 8>* bands) const {
    Png dump;
    const std::string path = dumps.file("0001.png");
    const int64_t until = now_ms() + 60000;
    while (!skimmo_test::read_png(path, &dump)) {
      if (now_ms() > until) return false;
      sleep_ms(100);
    }
    if (dump.width != 320 || dump.height != 200) return false;
    for (size_t i = 0; i < 8; ++i) (*bands)[i] = pixel(dump, static_cast<int>(i * 40 + 20), 100);
    return true;
  }

  // Screenshots until the picture is there whole; the last look, and in
  // `area` where it looked: the window of `window_class` as it is then (a
  // terminal may still be settling its size), made smaller by `inner`.
  Shown wait_for_picture(
      const XDisplay& x, const char* window_class, const std::array<Rgb, 8>& bands, Rect* area,
      const std::function<Rect(Rect)>& inner = [](Rect r) { return r; }) {
    Shown s;
    const int64_t until = now_ms() + 60000;
    do {
      Png shot;
      const Rect win = terminal_window(x, window_class);
      if (win.w > 0 && x.screenshot(shots_.file("shot.png"), &shot)) {
        *area = inner(win);
        s = look(shot, *area, bands);
        if (s.bands_right == 8 && s.white_samples == 0) break;
      }
      sleep_ms(200);
    } while (now_ms() < until);
    return s;
  }

  // The picture's shape, size and place in a window of `win`.
  void expect_whole_in_shape(const Shown& s, const Rect& win, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(s.bands_right, 8) << s.report;
    EXPECT_EQ(s.white_samples, 0) << "the terminal's own background shows";
    EXPECT_EQ(s.stray_samples, 0) << "colours that are neither the picture's nor colour 0";
    EXPECT_EQ(s.misplaced, 0) << "pixels not where the dump has them";
    const Rect& p = s.picture;
    ASSERT_GT(p.h, 0);
    const double aspect = static_cast<double>(p.w) / p.h;
    EXPECT_NEAR(aspect, 4.0 / 3.0, 4.0 / 3.0 * 0.04) << p.w << " x " << p.h;
    const double fill =
        std::max(static_cast<double>(p.w) / win.w, static_cast<double>(p.h) / win.h);
    EXPECT_GE(fill, 0.90) << p.w << " x " << p.h << " in " << win.w << " x " << win.h;
    // Whole: inside the window, and centred across it.
    EXPECT_GE(p.x, win.x);
    EXPECT_LE(p.x + p.w, win.x + win.w);
    EXPECT_LE(std::abs((p.x - win.x) - (win.x + win.w - p.x - p.w)), 12) << "centred across";
  }

  TempDir dir_, home_, shots_;
};

TEST_F(RealTerminalE2E, XtermShowsThePictureWholeInItsShapeAndColours) {
  if (!on_path("xterm")) GTEST_SKIP() << "xterm is not installed";
  for (auto [columns, rows] : {std::pair{160, 40}, std::pair{100, 45}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    TempDir dumps;
    XDisplay x(1600, 1000, false);
    ASSERT_TRUE(x.ok());
    TerminalProcess term(x, xterm(columns, rows, skimmo_command()), env(dumps));
    std::array<Rgb, 8> bands;
    ASSERT_TRUE(dumped_bands(dumps, &bands)) << "the picture's dump";
    Rect win;
    for (int64_t until = now_ms() + 30000; win.w == 0 && now_ms() < until; sleep_ms(100))
      win = terminal_window(x, "XTerm");
    ASSERT_GT(win.w, 0) << "xterm's window";
    Shown s = wait_for_picture(x, "XTerm", bands, &win);
    expect_whole_in_shape(s, win, "xterm");
  }
}

TEST_F(RealTerminalE2E, KittyShowsThePictureWholeInItsShapeAndColours) {
  if (!on_path("kitty")) GTEST_SKIP() << "kitty is not installed";
  XDisplay x(1600, 1000, false);
  ASSERT_TRUE(x.ok());
  TempDir dumps;
  std::map<std::string, std::string> e = env(dumps);
  e["LIBGL_ALWAYS_SOFTWARE"] = "1";
  e["KITTY_CONFIG_DIRECTORY"] = home_.path();
  TerminalProcess term(x,
                       {"kitty", "--config", "NONE", "-o", "background=#ffffff", "-o",
                        "foreground=#000000", "-e", "sh", "-c", skimmo_command()},
                       e);
  Rect win;
  for (int64_t until = now_ms() + 30000; win.w == 0 && now_ms() < until; sleep_ms(100)) {
    win = terminal_window(x, "kitty");
    if (!term.running()) break;
  }
  if (win.w == 0) GTEST_SKIP() << "kitty cannot open a window here";
  std::array<Rgb, 8> bands;
  ASSERT_TRUE(dumped_bands(dumps, &bands)) << "the picture's dump";
  Shown s = wait_for_picture(x, "kitty", bands, &win);
  expect_whole_in_shape(s, win, "kitty");
  // kitty's cells cover all but a few pixels of its window: the picture
  // fills its height.
  EXPECT_GE(s.picture.h, win.h - 18);
  // Esc returns from the viewer to the file menu, for which kitty's
  // default 71 x 22 cells are too small: the message shows, and the
  // picture is taken away.
  const std::string id = x.run("xdotool search --class kitty");
  ASSERT_FALSE(id.empty());
  x.run("xdotool windowfocus --sync " + id.substr(0, id.find('\n')) + " key Escape");
  Shown after = s;
  for (int64_t until = now_ms() + 30000; after.picture.w > 0 && now_ms() < until; sleep_ms(200)) {
    Png shot;
    if (x.screenshot(shots_.file("after.png"), &shot)) after = look(shot, win, bands);
  }
  EXPECT_EQ(after.picture.w, 0) << "the picture stays after the viewer returned";
}

// tmux on a socket of its own, with a configuration of the test's.
class Tmux {
 public:
  Tmux(const TempDir& dir, const std::string& config) {
    dir.write("tmux.conf", config);
    config_ = dir.file("tmux.conf");
    socket_ = dir.file("tmux.socket");
  }
  ~Tmux() {
    skimmo_test::end_tmux_server([this](const std::string& arguments) { return run(arguments); });
  }
  std::string command(const std::string& arguments) const {
    return "tmux -S '" + socket_ + "' -f '" + config_ + "' " + arguments;
  }
  std::string run(const std::string& arguments) const {
    return output_of("env -u TMUX -u TMUX_PANE -u COLORTERM " + command(arguments));
  }
  // The pane's text (with its colours when `colours`), once it holds `text`.
  std::string wait_for(const std::string& text, bool colours = false) const {
    std::string pane;
    const int64_t until = now_ms() + 60000;
    do {
      pane = run(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t 0");
      if (pane.find(text) != std::string::npos) break;
      sleep_ms(100);
    } while (now_ms() < until);
    return pane;
  }

 private:
  std::string config_, socket_;
};

TEST_F(RealTerminalE2E, TmuxPassesThePictureToXtermAndKeepsThePaneTitle) {
  if (!on_path("xterm") || !on_path("tmux")) GTEST_SKIP() << "xterm or tmux is not installed";
  XDisplay x(1600, 1000, false);
  ASSERT_TRUE(x.ok());
  Tmux tmux(shots_, "set -g allow-passthrough on\nset -g remain-on-exit on\n");
  // The pane's title is set before SKIMMO starts; it must stay.
  const std::string inner = "printf '\\033]2;before\\007'; " + skimmo_command();
  const std::string outer = tmux.command("new-session \"" + inner + "\"");
  TempDir dumps;
  TerminalProcess term(x, xterm(120, 45, outer), env(dumps));
  std::array<Rgb, 8> bands;
  ASSERT_TRUE(dumped_bands(dumps, &bands)) << "the picture's dump";
  Rect win;
  for (int64_t until = now_ms() + 30000; win.w == 0 && now_ms() < until; sleep_ms(100))
    win = terminal_window(x, "XTerm");
  ASSERT_GT(win.w, 0) << "xterm's window";
  // The picture is looked for in the pane: tmux's status line is tmux's,
  // and xterm's border of 2 pixels round its cells is out of reach of
  // what runs inside tmux.
  Rect pane;
  Shown s = wait_for_picture(x, "XTerm", bands, &pane, [](Rect r) {
    Rect cells{r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    cells.h -= cells.h / 45;
    return cells;
  });
  expect_whole_in_shape(s, pane, "tmux");
  // Back in the menu, tmux draws the pane again over the picture.
  tmux.run("send-keys -t 0 Escape");
  EXPECT_NE(tmux.wait_for("File Count:").find("File Count:"), std::string::npos);
  Shown after;
  for (int64_t until = now_ms() + 30000; now_ms() < until; sleep_ms(200)) {
    Png shot;
    if (!x.screenshot(shots_.file("after.png"), &shot)) continue;
    after = look(shot, pane, bands);
    if (after.bands_right < 4) break;
  }
  EXPECT_LT(after.bands_right, 4) << "the picture stays over the menu";
  tmux.run("send-keys -t 0 Escape");
  for (int64_t until = now_ms() + 30000; now_ms() < until; sleep_ms(100))
    if (tmux.run("display-message -p -t 0 '#{pane_dead}'").find('1') == 0) break;
  EXPECT_EQ(tmux.run("display-message -p -t 0 '#{pane_dead}'"), "1\n");
  EXPECT_EQ(tmux.run("display-message -p -t 0 '#{pane_title}'"), "before\n");
}

TEST_F(RealTerminalE2E, TmuxDefaultPaneReadsEveryRowInItsColours) {
  if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* colours;  // SKIMMO_TTY_COLORS, "" for unset
    const char* options;  // the command line's
    int rows;
    bool after_picture;  // the menu after the viewer returns (50 rows after -L)
  };
  const Case cases[] = {
      {"80 x 24, 256 colours", "", "", 24, false},
      {"80 x 24, 16 colours", "16", "", 24, false},
      {"50-row menus in 40 rows", "", "-L", 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir sock;
    Tmux tmux(sock, "");
    std::string command = "cd '" + dir_.path() + "' && SKIMMO_HOME='" + home_.path() +
                          "' SKIMMO_HOST=tty " + (*c.colours ? "SKIMMO_TTY_COLORS=16 " : "") +
                          "exec '" + SKIMMO_BINARY + "' " + c.options;
    tmux.run("new-session -d -x 80 -y " + std::to_string(c.rows) + " \"" + command + "\"");
    std::string text = tmux.wait_for("File Count:");
    ASSERT_NE(text.find("File Count:"), std::string::npos) << text;
    if (c.after_picture) {
      // Down and Enter show bands.bmp (in half blocks: nothing passes
      // through); Esc comes back to the menu, now of 50 rows.
      tmux.run("send-keys -t 0 Down Enter");
      EXPECT_EQ(tmux.wait_for("\u2580").find("File Count:"), std::string::npos);
      tmux.run("send-keys -t 0 Escape");
      text = tmux.wait_for("File Count:");
      ASSERT_NE(text.find("File Count:"), std::string::npos) << text;
      tmux.run("send-keys -t 0 Up");
    }
    EXPECT_NE(text.find("[ C:"), std::string::npos) << "the top border with the directory";
    EXPECT_NE(text.find("bands.bmp"), std::string::npos) << "the list's rows";
    // The last line of the pane is the menu's bottom line.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_NE(text.substr(text.rfind('\n') + 1).find("File Count:"), std::string::npos) << text;
    // Down puts the bar on bands.bmp: the bar's row is in view, and so is
    // the bottom line.
    tmux.run("send-keys -t 0 Down");
    const std::string coloured = tmux.wait_for("bands.bmp", true);
    const std::string seen = tmux.wait_for("File Count:");
    EXPECT_NE(seen.find("File Count:"), std::string::npos);
    const size_t bar = coloured.find("bands.bmp");
    ASSERT_NE(bar, std::string::npos);
    EXPECT_NE(coloured.rfind("\x1b[", bar), std::string::npos) << "the bar's colours";
    const bool rgb =
        coloured.find("38;2;") != std::string::npos || coloured.find("48;2;") != std::string::npos;
    const bool palette256 =
        coloured.find("38;5;") != std::string::npos || coloured.find("48;5;") != std::string::npos;
    EXPECT_FALSE(rgb) << "no 24-bit colour without a client that has it";
    EXPECT_EQ(palette256, *c.colours == 0) << coloured.substr(0, 400);
    tmux.run("send-keys -t 0 Escape");
  }
}

// The terminal's pixel size as a pseudo-terminal gives it: none at first
// (8 x 16 cells), then a cell size answered, then a size record with
// pixels; each sixel frame is sized from what is known then.
TEST(TerminalPixelsE2E, TheSixelFrameFollowsTheTerminalsPixelSize) {
  TempDir dir, home;
  home.write("SKIMMO.CFG", "# colours\n");
  testsupport::BmpImage bmp;
  bmp.width = 320;
  bmp.height = 200;
  bmp.bits = 8;
  bmp.palette.assign(256 * 3, 0);
  bmp.palette[3] = 255;
  bmp.pixels.assign(320 * 200, 1);
  std::vector<uint8_t> bytes = testsupport::encode_bmp(bmp);
  dir.write("red.bmp", std::string(bytes.begin(), bytes.end()));
  skimmo_test::PtyRun run(
      {"red.bmp"},
      {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home.path()}, {"SKIMMO_TTY_GRAPHICS", "sixel"}},
      dir.path(), 80, 25);
  // A sixel frame's size (padding from its cell included): 80 x 25 cells
  // of 8 x 16 fit 4:3 in 640 x 379 (the last row free): 505 x 379, 3
  // pixels into its cell.
  ASSERT_TRUE(run.wait_for("q\"1;1;508;379", 30000)) << run.output().substr(0, 300);
  // The terminal answers its cell size late (CSI 6 ; 20 ; 10 t): 800 x 475
  // hold 633 x 475, 3 pixels in.
  run.type("\x1b[6;20;10t");
  ASSERT_TRUE(run.wait_for("q\"1;1;636;475", 30000));
  // A resize without pixels keeps the answered cell and asks again:
  // 100 x 30 cells of 10 x 20 hold 766 x 575, 7 pixels in.
  const size_t before = run.output().size();
  run.resize(100, 30);
  ASSERT_TRUE(run.wait_for("q\"1;1;773;575", 30000));
  EXPECT_NE(run.output().find("\x1b[14t\x1b[16t", before), std::string::npos);
  // A size record with pixels wins: 160 x 40 cells in 960 x 520, cells of
  // 6 x 13, hold 669 x 502, 1 pixel in.
  run.resize(160, 40, 960, 520);
  ASSERT_TRUE(run.wait_for("q\"1;1;670;502", 30000));
  run.type("\x1b");
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(30000), 0);
}

}  // namespace
