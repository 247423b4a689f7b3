// Command-file shows: line kinds, options, errors and the loop.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_internal.h"
#include "platform/platform.h"
#include "support/program_test.h"

namespace {

using skimmo_test::ProgramTest;

// Runs whole command-file shows in a temporary directory and checks them by end status, error text
// and settings. show() writes SHOW.TXT, makes its directory current so that the relative names in
// it are looked up there, and hands the DOS path to run_command_file inside run(), which yields
// the status. Keys must be queued with script() before show(), since the show takes them while it
// runs. The CommandFileLine tests need none of this and call the column parsers directly.
class CommandFileTest : public ProgramTest {
 protected:
  // Runs the show of a command file with these contents in a fresh directory.
  int show(const std::string& contents) {
    dir_.write("SHOW.TXT", contents);
    platform::dos_change_directory(platform::host_to_dos(dir_.path()));
    return run([&] { app::run_command_file(platform::host_to_dos(dir_.file("SHOW.TXT"))); });
  }
  // The search goes on one character after each hit, so overlapping hits would count too; the
  // messages counted here cannot overlap themselves.
  size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  skimmo_test::TempDir dir_;
};

// Column 16 is index 15. In "FILE002.GIF   15" the digits sit at 14 and 15, so reading starts at
// the "5"; one more blank gives 15. Later blanks are skipped, and zero, negative or unreadable
// values become 5.
TEST(CommandFileLine, DisplayTimeIsReadFromColumnSixteen) {
  struct Case {
    const char* line;
    int seconds;
  } cases[] = {{"FILE001.GIF   10  #DISPLAY FIRST FILE FOR 10 SECONDS\n", 5},
               {"FILE002.GIF   15\n", 5},
               {"FILE002.GIF    15\n", 15},
               {"FILE002.GIF\n", 5},
               {"FILE002.GIF", 5},
               {"X.GIF           0\n", 5},
               {"X.GIF          -3\n", 5},
               {"X.GIF          +7\n", 7},
               {"X.GIF          ABC\n", 5},
               {"X.GIF             12 #", 12}};
  for (const auto& c : cases) EXPECT_EQ(app::display_seconds(c.line), c.seconds) << c.line;
}

TEST(CommandFileLine, NameIsColumnsOneToFourteenEndedByABlank) {
  EXPECT_EQ(app::image_name("FILE001.GIF   10\n"), "FILE001.GIF");
  EXPECT_EQ(app::image_name("ABCDEFGHIJKLMNOP.GIF\n"), "ABCDEFGHIJKLMN");
  EXPECT_EQ(app::image_name("A.GIF\n"), "A.GIF");
  EXPECT_EQ(app::image_name("A.GIF"), "A.GIF");
}

TEST_F(CommandFileTest, EmptyOrCommentOnlyFilesShowNothingAndEndNormally) {
  for (std::string contents : {"", "# nothing\n\n   indented\n\r\n", "#x"}) {
    // A new machine for each pass, so that the error text of one file is not seen in the next.
    machine({});
    EXPECT_EQ(show(contents), 0) << contents;
    EXPECT_EQ(err_text(), "");
  }
}

// The first message comes from the show before its key wait, the second from the exit routine for
// code 13.
TEST_F(CommandFileTest, MissingCommandFileWaitsForAKeyAndEndsWith13) {
  script("'q'");
  int status = run([] { app::run_command_file("C:\\NO\\SUCH\\SHOW.TXT"); });
  EXPECT_EQ(status, 13);
  EXPECT_EQ(err_text(),
            "Error opening command file:  C:\\NO\\SUCH\\SHOW.TXT\nPress any key to exit."
            "Error opening command file.\n");
}

// Names are reported in upper case, and two reports must take at least 500 ms together.
TEST_F(CommandFileTest, MissingImageIsReportedAndTheShowGoesOn) {
  int64_t before = platform::clock_ms();
  EXPECT_EQ(show("nothere.gif   3\nalso.gif\n"), 0);
  EXPECT_EQ(err_text(), "Error accessing file:  NOTHERE.GIF\nError accessing file:  ALSO.GIF\n");
  EXPECT_GE(platform::clock_ms() - before, 500);
}

// The key that ends the loop must not stay queued, or it would reach whatever reads keys next.
TEST_F(CommandFileTest, LoopRepeatsUntilAKeyAndTheKeyIsTaken) {
  script("wait:1 wait:1 wait:1 wait:1 wait:1 'x'");
  EXPECT_EQ(show("nothere.gif\n-k\n"), 0);
  EXPECT_EQ(count(err_text(), "Error accessing file:  NOTHERE.GIF\n"), 3u);
  EXPECT_FALSE(platform::bios_key_ready());
}

TEST_F(CommandFileTest, KLineOnTheLastLineStillLoops) {
  script("wait:1 wait:1 wait:1 'x'");
  EXPECT_EQ(show("nothere.gif\n-K"), 0);
  EXPECT_EQ(count(err_text(), "Error accessing file"), 2u);
}

TEST_F(CommandFileTest, OptionLines) {
  EXPECT_EQ(show("-mg\n-s\n-a\n-C\n-d\n-i\n-l\n-o\n-r\n-t\n"), 0);
  EXPECT_EQ(settings::settings.colorMode, 'G');
  EXPECT_FALSE(settings::settings.autoFit);
  EXPECT_FALSE(settings::settings.randomMode) << "R is accepted and ignored";
  EXPECT_EQ(err_text(), "");
}

// The line keeps its own line end and the report adds another, hence the two at the end.
TEST_F(CommandFileTest, UnknownOptionLineIsReportedWholeWithItsLineEnd) {
  int64_t before = platform::clock_ms();
  EXPECT_EQ(show("-zap it\n"), 0);
  EXPECT_EQ(err_text(), "Un-known argument:\n-ZAP IT\n\n");
  EXPECT_GE(platform::clock_ms() - before, 250);
}

TEST_F(CommandFileTest, HelpLineEndsWithTheUsagePages) {
  script("Esc");
  EXPECT_EQ(show("-?\nnothere.gif\n"), 0);
  EXPECT_EQ(err_text(), "") << "the line after it is never read";
}

// The contents end without a line end, so a reader that cut the last character regardless would
// look for "Pic".
TEST_F(CommandFileTest, DirectoryLineChangesDirectoryAndKeepsItsLastCharacter) {
  dir_.mkdir("Pics");
  std::string target = platform::host_to_dos(dir_.file("Pics"));
  EXPECT_EQ(show("-p" + target), 0);
  EXPECT_EQ(platform::dos_current_directory().back(), 's');
  EXPECT_EQ(err_text(), "");
}

TEST_F(CommandFileTest, FailedDirectoryChangeWaitsForAKeyAndGoesOn) {
  script("'k'");
  EXPECT_EQ(show("-pC:\\NO\\SUCH\nnothere.gif\n"), 0);
  EXPECT_EQ(err_text(),
            "Error changing to directory:  C:\\NO\\SUCH\nPress any key."
            "Error accessing file:  NOTHERE.GIF\n");
}

// The first piece is "-" and 78 letters, exactly 79 characters, and passes as option A. The rest,
// "-Z" with its line end, is then read as a line of its own and is the only one reported.
TEST_F(CommandFileTest, LongLinesAreReadInPiecesOf79) {
  std::string line = "-" + std::string(78, 'A') + "-Z\n";
  EXPECT_EQ(show(line), 0);
  EXPECT_EQ(err_text(), "Un-known argument:\n-Z\n\n");
}

}  // namespace
