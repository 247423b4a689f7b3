// The real binary on the headless host: statistics file and screen, the
// configuration file, the help pages and the information views over the menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::run_skimmo;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

// Runs the real program with scripted keys and checks its exit status, error text, files and
// screen dumps. The fixture owns one working directory and one home directory per test, so runs
// inside a test share their files while separate tests do not. Dump 0 is the menu before the first
// key; after that each key adds one dump, so a dump's index is the number of keys handled so far.
// The last dump is the exit screen.
constexpr const char* kStartClock = "1700000000";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads four bytes, lowest first, at any alignment: 01 02 00 00 gives 513. The inner cast to
// uint8_t stops a char above 0x7F from being sign-extended over the higher bytes. The caller must
// make sure that offset + 4 lies within the file.
int32_t field(const std::string& file, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(file[offset + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// The row of the last dump that begins with `label`, or "".
std::string row_starting(const Dump& dump, const std::string& label) {
  for (int row = 0; row < 25; ++row)
    if (dump.row(row).starts_with(label)) return dump.row(row);
  return "";
}

class TextScreensE2E : public ::testing::Test {
 protected:
  // Every call passes the same home directory, so a second run in one test finds the statistics
  // file the first one left there.
  RunResult run(const std::string& input) {
    return run_skimmo({.input = input,
                       .env = {{"SKIMMO_CLOCK", kStartClock}},
                       .cwd = cwd.path(),
                       .home = home.path()});
  }
  TempDir cwd, home;
};

TEST_F(TextScreensE2E, StatisticsCountEachRunOnce) {
  RunResult first = run("Down Esc");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "Error opening statistics file.\n"));
  std::string file = home.read("SKIMMO.STC");
  // The last field read below starts at 34 and takes four bytes, which ends exactly at 38. The
  // assertion stops the test before field() could index past a shorter file.
  ASSERT_EQ(file.size(), 38u);
  EXPECT_EQ(field(file, 0), 1);   // sessions
  // Down and Esc: the key that leaves the program is counted too.
  EXPECT_EQ(field(file, 8), 2);   // keystrokes
  EXPECT_EQ(field(file, 30), 0);  // fatal errors
  // Kept for the second run, which must show this time as its previous session.
  const int32_t first_end = field(file, 34);
  EXPECT_GE(first_end, 1'700'000'000);
  // The exit screen counts this session and names the time origin.
  const Dump& screen = first.last();
  EXPECT_TRUE(contains(row_starting(screen, "Total sessions:"), "   1"));
  // The time is the 24 characters from column 29. If the row is missing, row_starting gives "" and
  // substr throws, which fails the test.
  EXPECT_EQ(row_starting(screen, "Last Session:").substr(29, 24), platform::local_time_text(0));
  EXPECT_TRUE(contains(row_starting(screen, "Keystrokes:"), "       2"));

  RunResult second = run("Esc");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_FALSE(contains(second.err, "Error opening statistics file."));
  file = home.read("SKIMMO.STC");
  EXPECT_EQ(field(file, 0), 2);
  // Two keys from the first run plus one from this run: the counts add up across runs.
  EXPECT_EQ(field(file, 8), 3);
  EXPECT_EQ(row_starting(second.last(), "Last Session:").substr(29, 24),
            platform::local_time_text(first_end));
}

TEST_F(TextScreensE2E, ConfigurationFileRecoloursTheScreens) {
  // Covers a comment, a hexadecimal value, a lower-case name without spaces, a decimal value, and
  // a line that is no setting at all.
  home.write("SKIMMO.CFG", "# colours\nHIGH_TEXT (char) 0x1F\nwin_text(char)2\nbad line\n");
  RunResult r = run("Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither the bad line nor the comment may lead to a message about the file.
  EXPECT_FALSE(contains(r.err, "configuration file"));
  ASSERT_GE(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[0].attr_at(0, 0), 0x02);  // the file menu's frame
  EXPECT_EQ(r.last().attr_at(0, 0), 0x1E);    // the exit banner: HIGH_TEXT - 1
  EXPECT_EQ(r.last().attr_at(19, 2), 0x1F);
}

TEST_F(TextScreensE2E, MissingConfigurationFileIsReportedWithItsPath) {
  RunResult r = run("Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Error loading configuration file:  \n"));
  EXPECT_TRUE(contains(r.err, "SKIMMO.CFG\n"));
  EXPECT_TRUE(contains(r.err, "Using default colors.\n"));
}

TEST_F(TextScreensE2E, HelpPagesLeaveTheFileMenuAsItWas) {
  // F1 opens help, PgDn and PgUp turn the page, Esc closes it, Alt-H and Esc open and close it
  // again, and the last Esc leaves the program.
  RunResult r = run("F1 PgDn PgUp Esc Alt-H Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 7u);
  const Dump& menu = r.dumps[0];
  EXPECT_TRUE(contains(r.dumps[1].text, "Valid Menu Keys:"));
  EXPECT_TRUE(contains(r.dumps[2].text, "While viewing files:"));
  EXPECT_TRUE(contains(r.dumps[3].text, "Valid Menu Keys:"));
  EXPECT_EQ(r.dumps[4].text, menu.text);
  // The attributes are compared as well, since the same text could come back in the wrong colours.
  EXPECT_EQ(r.dumps[4].attr, menu.attr);
  EXPECT_TRUE(contains(r.dumps[5].text, "Valid Menu Keys:"));  // Alt-H opens it too
  EXPECT_EQ(r.dumps[6].text, menu.text);
  EXPECT_EQ(r.dumps[6].attr, menu.attr);
}

TEST_F(TextScreensE2E, AboutAndConfigurationViewsCloseOnAnyKey) {
  // Space and 'q' stand for any key: each closes the view opened just before it, giving dumps 2
  // and 4.
  RunResult r = run("Alt-A Space F2 'q' Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 5u);
  const Dump& menu = r.dumps[0];
  EXPECT_TRUE(contains(r.dumps[1].row(3), "[ About View ]"));
  EXPECT_TRUE(contains(r.dumps[1].row(4), "SKIMMO.EXE  Version 7.00"));
  EXPECT_EQ(r.dumps[2].text, menu.text);
  EXPECT_EQ(r.dumps[2].attr, menu.attr);
  EXPECT_TRUE(contains(r.dumps[3].row(5), "[  Configuration ]"));
  EXPECT_TRUE(contains(r.dumps[3].row(7), "Initial video mode:     3  Current video mode:     3"));
  EXPECT_TRUE(contains(r.dumps[3].row(8), "Current video width:   80  Current video height:  25"));
  EXPECT_EQ(r.dumps[4].text, menu.text);
  EXPECT_EQ(r.dumps[4].attr, menu.attr);
}

TEST_F(TextScreensE2E, ConfigurationViewShowsTheGeometryFoundAtStartUp) {
  // Option L asks for the 50-row mode, but the start-up read the geometry of
  // the 25-row mode before the options were read; the view keeps to that.
  RunResult r = run_skimmo({.args = {"-l"},
                            .input = "F2 Esc Esc",
                            .env = {{"SKIMMO_CLOCK", kStartClock}},
                            .cwd = cwd.path(),
                            .home = home.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 2u);
  EXPECT_TRUE(contains(r.dumps[1].row(5), "[  Configuration ]"));
  EXPECT_TRUE(contains(r.dumps[1].row(7), "Current video mode:     3"));
  EXPECT_TRUE(contains(r.dumps[1].row(8), "Current video height:  25"));
}

}  // namespace
