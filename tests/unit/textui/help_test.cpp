// The menu help pages and the usage pages.
#include <string>
#include <vector>

#include "app/app.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "support/program_test.h"
#include "text_screen_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using namespace textui;

constexpr int kExhausted = 124;  // the status of a run whose script is used up

// Each test scripts some keys and runs the help. If Esc or a right click ends the help, run gives
// -1. If the keys run out while it still waits for one, run gives kExhausted and the page stays on
// the screen, where the helpers below can read it.
class HelpTest : public textui_test::TextScreenTest {
 protected:
  // The glyphs of `length` cells from (column, row), as UTF-8.
  std::string text_at(int column, int row, int length) const {
    std::string out;
    // The length counts screen cells, not bytes: a cell such as an arrow becomes three bytes of
    // UTF-8, so the result can be longer than `length`.
    for (int col = column; col < column + length; ++col)
      platform::append_utf8(out, platform::cp437_to_unicode(char_at(col, row)));
    return out;
  }
  // The glyphs on the screen from (column, row) are `expected` (UTF-8).
  void expect_shown(int column, int row, std::string_view expected) const {
    int glyphs = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), which gives one per glyph.
    // "↑↓→←" is 12 bytes but counts as 4, the number of cells to read back.
    for (char ch : expected) glyphs += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_EQ(text_at(column, row, glyphs), expected) << "at column " << column << ", row " << row;
  }
  // The page the help shows: 1 or 2, 0 for neither.
  int page_shown() const {
    // Both pages put their heading at the same place, so the heading tells them apart. The lengths
    // 16 and 20 are those of the two headings and must change with them.
    if (text_at(4, 2, 16) == "Valid Menu Keys:") return 1;
    if (text_at(4, 2, 20) == "While viewing files:") return 2;
    return 0;
  }
  int help_with(std::string_view keys) {
    script(keys);
    return run([] { show_menu_help(); });
  }
};

// The page on the screen when the keys are used up, by the keys typed.
struct PagingCase {
  const char* keys;
  int page;
};

TEST_F(HelpTest, PagingFollowsPgDnAndPgUpOnly) {
  const PagingCase cases[] = {
      {"", 1},
      {"PgUp", 1},  // nothing before page 1
      {"PgDn", 2},
      {"PgDn PgDn", 2},  // nothing after page 2
      {"PgDn PgUp", 1},
      {"PgDn PgUp PgDn", 2},
      {"Enter 'x' Down F1", 1},  // other keys are ignored
      {"PgDn Enter Up Home", 2},
      {"Ctrl-PgDn", 1},  // the whole key word counts
  };
  // No case has a key that leaves the help, so each run must end with its keys used up and the
  // last page still showing.
  for (const PagingCase& c : cases) {
    EXPECT_EQ(help_with(c.keys), kExhausted) << c.keys;
    EXPECT_EQ(page_shown(), c.page) << c.keys;
    // The run stopped inside the help, before it could put the menu back, so the text screen's
    // state is cleared for the next case.
    textui::reset();
  }
}

TEST_F(HelpTest, FirstPageLayout) {
  EXPECT_EQ(help_with(""), kExhausted);
  EXPECT_EQ(input::input.screenContext, input::ScreenContext::help);
  // The upper left and lower right corners of the frame. Text therefore has columns 4 to 75, 72
  // cells, and rows 2 to 22.
  EXPECT_EQ(char_at(3, 1), 0xDA);
  EXPECT_EQ(char_at(76, 23), 0xD9);
  expect_shown(34, 1, "[  Help  ]");
  expect_shown(66, 23, "[ESC PGDN]");
  // The key hint has two colours: the brackets at columns 66 and 75 take the window's, the eight
  // characters between them the main text's.
  EXPECT_EQ(attr_at(66, 23), color(WIN_TEXT));
  EXPECT_EQ(attr_at(67, 23), color(MAIN_TEXT));
  EXPECT_EQ(attr_at(74, 23), color(MAIN_TEXT));
  EXPECT_EQ(attr_at(75, 23), color(WIN_TEXT));
  expect_shown(4, 5, "↑↓→←                   Move");
  expect_shown(4, 9, "Page Down              Move menu right by one scrren");
  expect_shown(4, 20, "   Any other key starts a search for the file from the current position.");
  expect_shown(4, 22, "and re-load files.");
  for (int row = 2; row <= 22; ++row) EXPECT_EQ(attr_at(4, row), color(HELP_TEXT)) << row;
}

TEST_F(HelpTest, SecondPageLayout) {
  EXPECT_EQ(help_with("PgDn"), kExhausted);
  // The box drawn again wipes the brackets of page 1: the frame shows there.
  EXPECT_EQ(char_at(66, 23), 0xC4);
  expect_shown(67, 23, "ESC PGUP");
  EXPECT_EQ(char_at(75, 23), 0xC4);
  EXPECT_EQ(attr_at(67, 23), color(MAIN_TEXT));
  expect_shown(4, 4, "↑↓→←                 Pan image");
  expect_shown(4, 12, "ALT-I                Ignore color palette (no effect until next image) ");
  expect_shown(4, 15, "ALT-A                About Screen");
  // 72 cells is the full inner width, so a remnant of page 1 anywhere in this row would show.
  EXPECT_EQ(text_at(4, 16, 72), std::string(72, ' '));  // the empty row
  expect_shown(4, 18, "Start program with:  SKIMMO -? for help with command line parameters.");
  // Nothing of page 1 is left past the shorter lines of page 2.
  EXPECT_EQ(text_at(4, 20, 10), std::string(10, ' '));
}

TEST_F(HelpTest, EscRestoresTheMenuExactlyFromEitherPage) {
  // Leaves from page 1 and page 2, both directly and after turning back and forth. If turning a
  // page saved the screen again, Esc would bring back a help page instead of the menu.
  for (const char* keys : {"Esc", "PgDn Esc", "PgDn PgUp PgDn PgUp Esc", "PgDn PgUp PgDn Esc"}) {
    // Filled anew for each case, before the copy is taken, so that the comparison is with known
    // contents and not with what the last case left.
    fill_menu();
    const std::vector<uint8_t> before = grid();
    EXPECT_EQ(help_with(keys), -1) << keys;
    EXPECT_EQ(grid(), before) << keys;
    EXPECT_FALSE(screen_saved()) << keys;
    // No block may remain on the program's heap once the help is left, however many pages were
    // turned.
    EXPECT_EQ(platform::heap_state.live_blocks, 0u) << keys;
  }
}

TEST_F(HelpTest, LeavingResetsTheConsoleWindowToTheWholeScreen) {
  // A smaller window is set first; otherwise the whole-screen values checked below could simply be
  // those from before the help.
  platform::console_window(10, 5, 40, 12);
  EXPECT_EQ(help_with("Esc"), -1);
  const platform::ConsoleState& c = platform::console_state;
  EXPECT_EQ(c.win_left, 1);
  EXPECT_EQ(c.win_top, 1);
  EXPECT_EQ(c.win_right, 80);
  EXPECT_EQ(c.win_bottom, 25);
}

TEST_F(HelpTest, RightClickLeavesTheHelp) {
  fill_menu();
  const std::vector<uint8_t> before = grid();
  EXPECT_EQ(help_with("PgDn rclick:40,12"), -1);
  EXPECT_EQ(grid(), before);
}

// Looks at the usage pages in two ways: out_has searches all that was written, screen_has only
// what is still visible. Text found in the first but not the second was shown and then cleared.
class UsageTest : public ProgramTest {
 protected:
  int usage_with(std::string_view keys) {
    script(keys);
    // Neither of the results expected below, 0 and 1, so a run that ends before show_usage returns
    // can't pass for either.
    int result = -2;
    EXPECT_EQ(run([&] { result = show_usage(); }), -1) << keys;
    return result;
  }
  bool out_has(std::string_view text) const { return out_text().find(text) != std::string::npos; }
  bool screen_has(std::string_view text) const {
    return screen_text().find(text) != std::string::npos;
  }
};

TEST_F(UsageTest, EscAtTheFirstBreakLeavesPageOneStanding) {
  EXPECT_EQ(usage_with("Esc"), 1);
  EXPECT_TRUE(out_has("Valid options are:\n"));
  EXPECT_TRUE(out_has("(only valid in command file)\nThe TAB key will toggle"));
  EXPECT_TRUE(out_has("directory D:\\GRAPHICS at random"));
  EXPECT_TRUE(
      out_has("following line:\n\nSKIMMO -pd:\\graphics -r\n"
              "\nPress any key for more, or ESC to quit"));
  EXPECT_FALSE(out_has("The command file can contain"));
  // Not cleared: the end of page 1 is still on the screen.
  EXPECT_TRUE(screen_has("SKIMMO -pd:\\graphics -r"));
  EXPECT_TRUE(screen_has("Press any key for more, or ESC to quit"));
}

TEST_F(UsageTest, AnotherKeyClearsAndShowsPageTwo) {
  // Space passes the first break and Esc stops at the second, so page three must not be written.
  EXPECT_EQ(usage_with("Space Esc"), 1);
  EXPECT_TRUE(out_has("\nThe command file can contain arguments, as long as they are listed one"));
  EXPECT_TRUE(out_has("    # Sample command file used for SKIMMO.EXE\n\n    -pd:\\graphics\n"));
  EXPECT_TRUE(
      out_has("a default of 7 seconds is used.\n\nConfig file:\nHelp in menu.\n"
              "\nPress any key for more, or ESC to quit"));
  EXPECT_FALSE(out_has("MIT licence"));
  EXPECT_FALSE(screen_has("Valid options are:"));
  EXPECT_FALSE(screen_has("SKIMMO -pd:\\graphics -r"));
  // The page's leading newline leaves row 0 empty after the clear, which puts its first sentence
  // on row 1.
  EXPECT_EQ(row_text(0).substr(0, 10), std::string(10, ' '));  // the page opens with a blank line
  EXPECT_EQ(row_text(1).substr(0, 22), "The command file can c");
}

TEST_F(UsageTest, AllThreePagesReturnZeroWithoutAFinalWait) {
  // The delay is shown in whole seconds, cut and not rounded: 12999 ms gives 12, where rounding
  // would give 13.
  settings::settings.randomDelayMs = 12999;
  // Two keys for the two breaks. A wait after page three would use up the script, and run would no
  // longer give the -1 that usage_with expects.
  EXPECT_EQ(usage_with("'q' Enter"), 0);
  EXPECT_TRUE(out_has("a default of 12 seconds is used."));
  EXPECT_TRUE(out_has("MIT licence"));
  EXPECT_TRUE(out_has("The SKIMMO developers"));
  EXPECT_TRUE(screen_has("The SKIMMO developers"));
  EXPECT_FALSE(screen_has("Config file:"));
}

TEST_F(UsageTest, PageOneTextAsItStands) {
  EXPECT_EQ(usage_with("Esc"), 1);
  const std::string expected =
      "Valid options are:\n"
      "-h, -?, -*     Display this message    -r             Display images at random\n"
      "-p<path>       Load files at <path>    -\n"
      "-s             Scale to screen         -c<filename>   Name of command file\n"
      "-t             Change dir on random    -a             Auto deselect off\n"
      "-v             Display available modes\n"
      "-t             Change directories in random mode (great for CD's)\n"
      "-d<time>       Random delay in milliseconds, default is 7000 (7 seconds)\n"
      "-i             Display info, comments, applications and other blocks in file\n"
      "-k             Display command file until key press (only valid in command file)"
      "\nThe TAB key will toggle the current display mode.\n"
      "The different display mode options are:  G for grey, N for green, B for blue,\n"
      "Y for yellow, R for red and I to ignore the color palette.  While viewing an\n"
      "image, the mode option may be changed by hitting the ALT key with the letter\n"
      "mentioned above (eg ALT-R will turn on RED).  ALT-O returns to normal display.\n\n"
      "To display the files in the directory D:\\GRAPHICS at random you would use the\n"
      "following line:\n\nSKIMMO -pd:\\graphics -r\n"
      "\nPress any key for more, or ESC to quit";
  // Compares the whole output, not a part of it, so anything written before the page or after Esc
  // fails here too.
  EXPECT_EQ(out_text(), expected);
}

}  // namespace
