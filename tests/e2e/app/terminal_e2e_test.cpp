// The program in a real terminal: it starts, answers keys, and leaves the
// terminal as it found it on every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/gif_writer.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"
#include "support/tmux_server.h"

namespace {

using skimmo_test::PtyRun;

// Runs the program on a pseudo-terminal, or in a tmux pane, and judges it from outside by its exit
// code, the terminal's mode flags and the bytes it sent. A test starts it in a temporary
// directory, waits for text that proves a screen is up, types keys or sends a signal, and waits
// for the exit before it checks that modes are restored. Tests that show an image first add a real
// pic.gif to that directory. Typing before the awaited text has come would race with the program's
// start.
class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // These six bytes are only a GIF signature with no picture behind them, so a test that shows
    // an image writes its own pic.gif.
    dir_.write("a.gif", "GIF89a");
    dir_.mkdir("SUB");
    home_.mkdir("x");
  }
  std::map<std::string, std::string> env() const {
    // Returned by value, so a test can add or replace variables for its own run without touching
    // the others.
    return {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home_.path()}};
  }
  skimmo_test::TempDir dir_, home_;
};

TEST_F(TerminalE2E, EscapeEndsTheRunAndRestoresTheTerminal) {
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  // Without this check the one after the exit would prove little: echo would also be on if the
  // program had never changed the terminal.
  EXPECT_FALSE(run.echo_on()) << "the menu runs in raw mode";
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  EXPECT_TRUE(run.echo_on());
  EXPECT_TRUE(run.canonical_on());
  EXPECT_TRUE(run.wait_for("SKIMMO Version 7.00", 2000)) << "the last screen stays in the terminal";
}

TEST_F(TerminalE2E, ATerminalGivenAsThePictureIsRefusedAtOnce) {
  PtyRun run({"-"}, env(), dir_.path());
  EXPECT_EQ(run.wait_exit(), 66) << run.output();
  EXPECT_TRUE(run.wait_for("skimmo: -: standard input is a terminal, not a picture", 2000))
      << run.output();
  // That a text is absent can be judged only now, after the exit; during the run it could still
  // arrive.
  EXPECT_EQ(run.output().find("File Count:"), std::string::npos) << "no screen was shown";
  EXPECT_TRUE(run.echo_on()) << "the terminal was never taken";
}

TEST_F(TerminalE2E, TerminationSignalEndsLikeCtrlBreakAndRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    PtyRun run({}, env(), dir_.path());
    ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
    // A signal left to its default action would kill the process before it could set the modes
    // back, so code 3 with echo on shows that the program handled it.
    run.signal(sig);
    EXPECT_EQ(run.wait_exit(), 3) << sig;
    EXPECT_TRUE(run.echo_on()) << sig;
    EXPECT_TRUE(run.canonical_on()) << sig;
  }
}

TEST_F(TerminalE2E, DecodingScreenAndItsBarShowWhileAnImageDecodes) {
  testsupport::GifFile gif;
  gif.screenWidth = 200;
  gif.screenHeight = 120;
  gif.globalPalette = testsupport::grey_palette(256);
  testsupport::GifImage image;
  image.width = 200;
  image.height = 120;
  // The indices form a diagonal ramp that wraps at 256: the last pixel, x = 199 and y = 119, gives
  // 318 and is stored as 62.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) image.pixels.push_back(static_cast<uint8_t>((x + y) & 0xFF));
  gif.images.push_back(image);
  testsupport::Bytes bytes = testsupport::encode_gif(gif);
  dir_.write("pic.gif", std::string(bytes.begin(), bytes.end()));
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("p\r");  // the search puts the bar on pic.gif, Enter shows it
  EXPECT_TRUE(run.wait_for("Percent Complete")) << run.output();
  EXPECT_TRUE(run.wait_for("200 x 120")) << "the decoding information";
  // The first Esc leaves the picture for the menu, the second ends the run from there.
  run.type("\x1b");
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  // The terminal received the whole bar, 39 full blocks on each of its three rows.
  size_t blocks = 0;
  for (size_t at = run.output().find("\u2588"); at != std::string::npos;
       at = run.output().find("\u2588", at + 1))
    ++blocks;
  // 39 blocks on three rows make 117. It is a lower bound because blocks drawn more than once are
  // counted again.
  EXPECT_GE(blocks, 39u * 3);
}

TEST_F(TerminalE2E, CtrlCTypedEndsWithCode3) {
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  // Here the character itself goes through the terminal, where the signal test sends SIGINT to the
  // process; both ways must end with 3.
  run.type("\x03");
  EXPECT_EQ(run.wait_exit(), 3);
  EXPECT_TRUE(run.echo_on());
}

// The output after the questions the program asks the terminal at its start.
std::string after_questions(const std::string& out) {
  // ESC [ c asks for the terminal's device attributes and is taken as the last question. The cut
  // falls behind its three bytes, so sequences sent before it do not count as drawing. Output
  // without it comes back whole.
  size_t at = out.find("\x1b[c");
  return at == std::string::npos ? out : out.substr(at + 3);
}

void write_picture(const skimmo_test::TempDir& dir) {
  testsupport::GifFile gif;
  gif.screenWidth = 64;
  gif.screenHeight = 40;
  gif.globalPalette = testsupport::colour_palette(256);
  testsupport::GifImage image;
  image.width = 64;
  image.height = 40;
  // Each row steps through the palette by 4 and starts one index later than the row above, so four
  // neighbouring rows use all 256 colours. The sum wraps: x = 63, y = 39 gives 291, stored as 35.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) image.pixels.push_back(static_cast<uint8_t>((x * 4 + y) & 0xFF));
  gif.images.push_back(image);
  testsupport::Bytes bytes = testsupport::encode_gif(gif);
  dir.write("pic.gif", std::string(bytes.begin(), bytes.end()));
}

TEST_F(TerminalE2E, TheTerminalsAnswersChooseItsColoursAndImages) {
  write_picture(dir_);
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string answers;  // typed back once the questions are out ("" answers nothing)
    const char* must;     // in the output after the questions
    std::vector<const char*> must_not;
  };
  // In the answers, ESC ]4 reports a palette entry, ESC P1$r a current setting, ESC _G a kitty
  // graphics reply, and ESC [? up to c the device attributes, where a 4 in the list means sixel.
  // In the expected output, 38;2 is a 24-bit foreground, 38;5 an indexed one, ESC P0;1;0q opens a
  // sixel picture and E2 96 80 is the upper half block.
  const Case cases[] = {
      {"nothing answers, a plain TERM: 16 colours",
       {{"TERM", "xterm"}},
       "",
       "\x1b[0;37;40m",
       {"38;2;", "38;5;", "48;5;"}},
      {"the palette answers: 256 colours",
       {{"TERM", "xterm"}},
       "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1b[?62;22c",
       "38;5;",
       {"38;2;", "\x1bP0;1;0q"}},
      {"24-bit colour read back, sixel listed",
       {{"TERM", "xterm"}},
       "\x1bP1$r0;48:2:1:2:3m\x1b\\\x1b[?62;4;22c",
       "\x1bP0;1;0q",
       {"38;5;"}},
      {"kitty graphics answered",
       {{"TERM", "xterm"}},
       "\x1b_Gi=31;OK\x1b\\\x1b[?62c",
       "\x1b_Ga=T",
       {"\x1bP0;1;0q"}},
      {"COLORTERM says truecolor",
       {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}},
       "",
       "38;2;",
       {"38;5;"}},
      {"forced 16 over every answer",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"SKIMMO_TTY_COLORS", "16"}},
       "\x1b]4;255;rgb:ee/ee/ee\a\x1b[?62c",
       "\x1b[0;37;40m",
       {"38;2;", "38;5;", "48;5;"}},
      {"forced blocks over sixel",
       {{"TERM", "xterm"}, {"SKIMMO_TTY_GRAPHICS", "blocks"}},
       "\x1b[?62;4c",
       "\xE2\x96\x80",
       {"\x1bP0;1;0q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = env();
    // The empty value goes in before the case's own variables; set after them, it would wipe out
    // the truecolor of the COLORTERM rows.
    e["COLORTERM"] = "";
    for (const auto& [k, v] : c.env) e[k] = v;
    PtyRun run({}, e, dir_.path());
    ASSERT_TRUE(run.wait_for("\x1b[c")) << "the questions go out";
    if (!c.answers.empty()) run.type(c.answers);
    ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
    run.type("p\r");  // the search puts the bar on pic.gif, Enter shows it
    ASSERT_TRUE(run.wait_for("Percent Complete"));
    // The result is not checked: a case whose output lacks this reset and cursor home goes on
    // after 3 seconds.
    run.wait_for("\x1b[0m\x1b[H", 3000);
    run.type("\x1b");
    run.type("\x1b");
    EXPECT_EQ(run.wait_exit(), 0) << run.output();
    const std::string out = after_questions(run.output());
    EXPECT_NE(out.find(c.must), std::string::npos);
    for (const char* not_there : c.must_not)
      EXPECT_EQ(out.find(not_there), std::string::npos) << not_there;
    EXPECT_EQ(out.find("\x1b]4;255;rgb"), std::string::npos)
        << "no answer reaches the program as keys";
  }
}

TEST_F(TerminalE2E, AnswersOfASlowTerminalAreTakenAsAnswersNotKeys) {
  auto e = env();
  e["COLORTERM"] = "";
  e["TERM"] = "xterm";
  PtyRun run({}, e, dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << "the wait for answers is over: 16 colours";
  // Marks the end of what was sent before the late answers, so the checks below can tell old
  // output from new.
  const size_t before = run.output().size();
  run.type("\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1b[?62;22c");
  // The late answers choose 256 colours and the screen is drawn again; no
  // byte of them acted as a key (the menu is still there).
  ASSERT_TRUE(run.wait_for("38;5;", 5000));
  // The first hit in the whole output must also be the first hit from the mark on. A 256-colour
  // sequence sent earlier would make the left side smaller.
  EXPECT_EQ(run.output().find("38;5;"), run.output().find("38;5;", before)) << "not before";
  // One Esc ends the run from the menu: nothing else came in as keys.
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  EXPECT_NE(run.output().find("SKIMMO Version 7.00", before), std::string::npos);
}

TEST_F(TerminalE2E, AnEightyByTwentyFourTerminalIsServedAndASmallerOneToldSo) {
  write_picture(dir_);
  {
    PtyRun run({}, env(), dir_.path(), 80, 24);
    ASSERT_TRUE(run.wait_for("pic.gif")) << run.output();
    EXPECT_EQ(run.output().find("needs a terminal"), std::string::npos);
    // The bottom row of the 25 is not in the view of the first screen: the
    // top rows are. The menu answers keys as ever.
    EXPECT_NE(run.output().find("\x1b[1;1H"), std::string::npos);
    // No cursor address names row 25, which a terminal of 24 rows does not have.
    EXPECT_EQ(run.output().find("\x1b[25;"), std::string::npos);
    run.type("p\r");
    ASSERT_TRUE(run.wait_for("Percent Complete"));
    run.type("\x1b");
    run.type("\x1b");
    EXPECT_EQ(run.wait_exit(), 0) << run.output();
  }
  // One row below the limit. The program shows the notice and keeps running, so the test has to
  // end it with a signal.
  PtyRun run({}, env(), dir_.path(), 80, 23);
  EXPECT_TRUE(run.wait_for("SKIMMO needs a terminal of at least 80 x 24")) << run.output();
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait_exit(), 3);
}

// tmux, on a socket of the test's own, with what the pane receives kept.
class Tmux {
 public:
  // The directory must outlive this object, because the destructor still reaches the server
  // through the socket in it.
  explicit Tmux(const skimmo_test::TempDir& dir) : socket_(dir.file("tmux.sock")) {}
  ~Tmux() {
    skimmo_test::end_tmux_server([this](const std::string& arguments) { return run(arguments); });
  }
  std::string run(const std::string& args) const {
    // The own socket and the empty configuration keep a user's tmux server and settings out of the
    // test. The arguments pass through a shell, so callers quote them. Errors are dropped, and a
    // failed command looks like one that printed nothing.
    std::string command = "tmux -S '" + socket_ + "' -f /dev/null " + args + " 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
  }
  // Waits until the pane shows `text`.
  bool wait_for(const std::string& text, int timeout_ms = 10000) const {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      // capture-pane prints what the pane shows now, so text that was drawn and since overwritten
      // is not found.
      if (run("capture-pane -p -t s").find(text) != std::string::npos) return true;
      usleep(50'000);
    }
    return false;
  }

 private:
  std::string socket_;
};

TEST_F(TerminalE2E, InAnEightyByTwentyFourTmuxPaneTheMenuWorksIn256Or16Colours) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  write_picture(dir_);
  for (const char* colors : {"", "16"}) {
    SCOPED_TRACE(std::string("SKIMMO_TTY_COLORS=") + colors);
    // Declared before tmux and so destroyed after it: the server is ended while its socket's
    // directory still exists.
    skimmo_test::TempDir t;
    Tmux tmux(t);
    // The program starts once the pane's output is being kept.
    std::string command = "cd '" + dir_.path() + "' && tmux -S '" + t.file("tmux.sock") +
                          "' wait-for go && exec env -u COLORTERM SKIMMO_HOST=tty SKIMMO_HOME='" +
                          home_.path() + "' SKIMMO_TTY_COLORS=" + colors + " '" + SKIMMO_BINARY +
                          "'";
    // The shell in the pane blocks on the channel "go" until the signal below. Otherwise the
    // program could send its first questions before pipe-pane records them, and after_questions
    // would have nothing to cut at.
    tmux.run("new-session -d -s s -x 80 -y 24 \"" + command + "\"");
    // A status line would take one of the 24 rows and leave the pane with 23, fewer than the
    // program accepts.
    tmux.run("set -g status off");
    tmux.run("set -g remain-on-exit on");  // the last screen stays to be read
    tmux.run("pipe-pane -t s -o 'cat > " + t.file("pane.out") + "'");
    ASSERT_EQ(tmux.run("display -p -t s '#{pane_width}x#{pane_height}'"), "80x24\n");
    tmux.run("wait-for -S go");
    ASSERT_TRUE(tmux.wait_for("pic.gif")) << tmux.run("capture-pane -p -t s");
    tmux.run("send-keys -t s p Enter");
    ASSERT_TRUE(tmux.wait_for("\xE2\x96\x80")) << "the picture in half blocks";
    tmux.run("send-keys -t s Escape");
    ASSERT_TRUE(tmux.wait_for("pic.gif")) << "back in the menu";
    tmux.run("send-keys -t s Escape");
    ASSERT_TRUE(tmux.wait_for("SKIMMO Version 7.00")) << tmux.run("capture-pane -p -t s");
    // The colour checks need the raw bytes kept by pipe-pane, since capture-pane without -e gives
    // plain text.
    const std::string out = after_questions(t.read("pane.out"));
    EXPECT_EQ(out.find("38;2;"), std::string::npos);
    EXPECT_EQ(out.find("48;2;"), std::string::npos);
    if (std::string(colors) == "16") {
      EXPECT_EQ(out.find("38;5;"), std::string::npos);
      EXPECT_EQ(out.find("48;5;"), std::string::npos);
      EXPECT_NE(out.find("\x1b[0;37;40m"), std::string::npos);
    } else {
      // With an empty setting and no COLORTERM the program chooses for itself, and inside tmux it
      // must come to 256 colours.
      EXPECT_NE(out.find("38;5;"), std::string::npos);
    }
  }
}

}  // namespace
