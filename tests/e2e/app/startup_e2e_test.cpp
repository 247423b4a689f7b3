// The real binary on the headless host: usage pages, the banner, the log
// file, Ctrl-Break, and the input script's own errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::run_skimmo;
using skimmo_test::RunOptions;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(StartupE2E, UsagePagesReadToTheEndLeaveTheLastPageWithoutBanner) {
  skimmo_test::TempDir dir;
  auto r = run_skimmo({.args = {"-?"}, .input = "Space Space", .cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 3u);
  // Page 1 is written from row 7 on and scrolls up to its page break on the last row.
  EXPECT_EQ(r.dumps[0].row(24).substr(0, 38), "Press any key for more, or ESC to quit");
  EXPECT_TRUE(contains(r.dumps[0].text, "-d<time>       Random delay in milliseconds"));
  EXPECT_TRUE(contains(r.out, "Valid options are:\n-h, -?, -*     Display this message"));
  EXPECT_TRUE(contains(r.dumps[1].text, "The command file can contain arguments"));
  EXPECT_FALSE(contains(r.dumps[1].text, "Valid options are:"))
      << "page 2 starts on a clear screen";
  const auto& last = r.last();
  EXPECT_FALSE(contains(last.text, "SKIMMO Version"));
  EXPECT_FALSE(contains(last.text, "Press any key for more"));
  EXPECT_TRUE(contains(r.out, "Valid options are:\n"));
}

TEST(StartupE2E, UsageLeftWithEscEndsWithTheBanner) {
  skimmo_test::TempDir dir;
  auto r = run_skimmo({.args = {"-?"}, .input = "Esc", .cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto& last = r.last();
  EXPECT_EQ(last.row(1).substr(30, 19), "SKIMMO Version 7.00");
  EXPECT_EQ(last.attr_at(30, 1), 0x4E);
  EXPECT_EQ(last.attr_at(0, 0), 0x4E);
  EXPECT_EQ(last.attr_at(79, 3), 0x4E);
}

TEST(StartupE2E, OtherHelpSpellingsShowTheUsagePages) {
  skimmo_test::TempDir dir;
  for (std::string arg : {"-x", "/h", "*", "?", "-*"}) {
    auto r = run_skimmo({.args = {arg}, .input = "Esc", .cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << arg;
    ASSERT_FALSE(r.dumps.empty()) << arg;
    EXPECT_TRUE(contains(r.out, "Valid options are:\n")) << arg;
    EXPECT_EQ(r.dumps[0].row(24).substr(0, 38), "Press any key for more, or ESC to quit") << arg;
  }
}

TEST(StartupE2E, LogFileThatCannotBeCreatedEndsWith8) {
  auto r = run_skimmo({.args = {"-e/no/such/dir/x.log"}});
  EXPECT_EQ(r.status, 8);
  EXPECT_TRUE(contains(r.err, "Undefined Error:  8")) << r.err;
}

TEST(StartupE2E, LogFileIsCreatedWithTheNameAsTyped) {
  skimmo_test::TempDir dir;
  auto r =
      run_skimmo({.args = {"-eRun.Log", "-cno-such-show.txt"}, .input = "Esc", .cwd = dir.path()});
  EXPECT_EQ(r.status, 13);
  EXPECT_TRUE(dir.exists("Run.Log"));
  // Both the command file's own message, with its name as typed, and the
  // exit message go to the log.
  const std::string log = dir.read("Run.Log");
  EXPECT_EQ(log.rfind("Error opening command file:  no-such-show.txt\n", 0), 0u) << log;
  EXPECT_TRUE(log.ends_with("Error opening command file.\n")) << log;
}

TEST(StartupE2E, CtrlCAtAKeyWaitEndsWith3) {
  skimmo_test::TempDir dir;
  for (std::string input : {"Ctrl-C", "break"}) {
    auto r = run_skimmo({.args = {"-?"}, .input = input, .cwd = dir.path()});
    EXPECT_EQ(r.status, 3) << input;
    EXPECT_TRUE(contains(r.err, "Control-Break pressed.  Exiting...")) << input << ": " << r.err;
  }
}

TEST(StartupE2E, UnknownScriptEventIsReportedBeforeTheProgramStarts) {
  auto r = run_skimmo({.input = "Down Sideways Esc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Sideways")) << r.err;
  EXPECT_TRUE(contains(r.err, "position 2")) << r.err;
  EXPECT_TRUE(r.dumps.empty());
}

TEST(StartupE2E, BuildInformation) {
  auto r = run_skimmo({.args = {"SKMINFO"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Source Version:    7.00")) << r.out;
  EXPECT_TRUE(contains(r.out, "Built by SKIMMO team."));
}

TEST(StartupE2E, NoVgaEndsWith12) {
  auto r = run_skimmo({.env = {{"SKIMMO_MACHINE", "vga=0"}}});
  EXPECT_EQ(r.status, 12);
  EXPECT_TRUE(contains(r.err, "Requires VGA card.")) << r.err;
}

TEST(StartupE2E, MalformedMachineProfileIsRefused) {
  auto r = run_skimmo({.env = {{"SKIMMO_MACHINE", "mode=9"}}});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "mode=9")) << r.err;
}

// Standard input and output are files here and no display is named: with
// no host asked for and no input script, nothing could show the program to
// a person. A run that needs no key still does its work; one that waits for
// a key says how to get a place to show on instead of waiting.
TEST(StartupE2E, NowhereToShowAndNoScriptSaysHowToGetOne) {
  const std::vector<std::string> unset = {"SKIMMO_HOST", "SKIMMO_INPUT", "WAYLAND_DISPLAY"};
  auto r = run_skimmo({.env = {{"DISPLAY", ""}}, .unset = unset});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.ends_with(
      "skimmo: no display and no terminal to show on: run it in a terminal, set DISPLAY to "
      "an X display, or set SKIMMO_HOST=headless with an input script in SKIMMO_INPUT\n"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "input script exhausted")) << r.err;
  // The mode list goes to a pipe as asked.
  r = run_skimmo({.args = {"-v"}, .env = {{"DISPLAY", ""}}, .unset = unset});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "320 x 200")) << r.out;
  // An input script is enough for the headless host, SKIMMO_HOST or not.
  r = run_skimmo({.input = "Esc", .unset = {"SKIMMO_HOST", "WAYLAND_DISPLAY"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Loading file names...")) << r.out;
}

}  // namespace
