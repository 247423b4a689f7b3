// The program in a real terminal: it starts, answers keys, and leaves the
// terminal as it found it on every way out.
#include <gtest/gtest.h>

#include <csignal>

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

TEST_F(TerminalE2E, CtrlCTypedEndsWithCode3) {
  PtyRun run({}, env(), dir_.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("\x03");
  EXPECT_EQ(run.wait_exit(), 3);
  EXPECT_TRUE(run.echo_on());
}

}  // namespace
