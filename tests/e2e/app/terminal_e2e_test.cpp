// The program in a real terminal: it starts, answers keys, and leaves the
// terminal as it found it on every way out.
#include <gtest/gtest.h>

#include <csignal>

#include "support/gif_writer.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::PtyRun;

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a.gif", "GIF89a");
    dir_.mkdir("SUB");
    home_.mkdir("x");
  }
  std::map<std::string, std::string> env() const {
    return {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home_.path()}};
  }
  skimmo_test::TempDir dir_, home_;
};

TEST_F(TerminalE2E, EscapeEndsTheRunAndRestoresTheTerminal) {
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  EXPECT_FALSE(run.echo_on()) << "the menu runs in raw mode";
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  EXPECT_TRUE(run.echo_on());
  EXPECT_TRUE(run.canonical_on());
  EXPECT_TRUE(run.wait_for("SKIMMO Version 7.00", 2000)) << "the last screen stays in the terminal";
}

TEST_F(TerminalE2E, TerminationSignalEndsLikeCtrlBreakAndRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    PtyRun run({}, env(), dir_.path());
    ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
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
  run.type("\x1b");
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  // The terminal received the whole bar, 39 full blocks on each of its three rows.
  size_t blocks = 0;
  for (size_t at = run.output().find("\u2588"); at != std::string::npos;
       at = run.output().find("\u2588", at + 1))
    ++blocks;
  EXPECT_GE(blocks, 39u * 3);
}

TEST_F(TerminalE2E, CtrlCTypedEndsWithCode3) {
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("\x03");
  EXPECT_EQ(run.wait_exit(), 3);
  EXPECT_TRUE(run.echo_on());
}

}  // namespace
