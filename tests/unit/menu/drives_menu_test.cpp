// The drives menu: letters, highlight, moves, typed letters, answers.
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

// Drives the menu with scripted keys and checks the value it returns and the cells it draws. SetUp
// maps A: and D: to one temporary directory, while C: is listed without a mapping and starts as
// the current drive. Each choose() leaves the menu's result in answer and hands back the run's
// status.
class DrivesMenu : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    platform::dos_init("A=" + tmp.path() + ";D=" + tmp.path(), "/");
  }
  std::optional<int> answer;
  // Gives -1 when the menu returned, 124 when the script ran out with the menu still open, which
  // leaves the box on screen for cell checks.
  int choose(const std::string& keys) {
    script(keys);
    return run([&] { answer = menu::drives_menu(); });
  }
  TempDir tmp;
};

TEST_F(DrivesMenu, LettersWithTheCurrentOneHighlighted) {
  ASSERT_EQ(platform::dos_current_drive(), 2);
  EXPECT_EQ(choose(""), 124);
  // Three drives: left = (80 - 9 - 2) / 2 = 34; row 12.
  // The title is centred on the screen and covers the narrow box's corner.
  EXPECT_EQ(char_at(33, 11), '[');
  EXPECT_EQ(char_at(34, 13), 0xC0);
  EXPECT_EQ(char_at(46, 13), 0xD9);
  EXPECT_EQ(char_at(46, 12), 0xB3);
  std::string letters;
  for (int col = 36; col < 45; ++col) letters += static_cast<char>(char_at(col, 12));
  EXPECT_EQ(letters, "A: C: D: ");
  // Each drive takes three cells from column 36, so C:, the second, starts at 39.
  EXPECT_EQ(attr_at(39, 12), textui::color(textui::HIGH_TEXT));
  EXPECT_EQ(attr_at(36, 12), textui::color(textui::NORMAL_TEXT));
  EXPECT_NE(row_text(11).find(" Drives "), std::string::npos);
}

TEST_F(DrivesMenu, KeysAndAnswers) {
  // Answers count from A: as 0. Moves skip the absent B: and wrap: two Rights go 2, 3, 0.
  struct Case {
    std::string keys;
    std::optional<int> expected;
  } cases[] = {
      {"Enter", 2},
      {"Right Enter", 3},
      {"Right Right Enter", 0},
      {"Left Enter", 0},
      {"Left Left Enter", 3},
      {"'d' Enter", 3},
      {"'D' Enter", 3},
      {"'a' Enter", 0},
      {"'q' Enter", 2},
      {"End Enter", 3},
      {"End Home Enter", 0},
      {"Esc", std::nullopt},
      {"Right Esc", std::nullopt},
  };
  for (const Case& c : cases) {
    // Neither a drive number nor nullopt, so an answer left unset fails the comparison.
    answer = -5;
    EXPECT_EQ(choose(c.keys), -1) << c.keys;
    EXPECT_EQ(answer, c.expected) << c.keys;
  }
}

TEST_F(DrivesMenu, ScreenComesBackAfterwards) {
  textui::print_at(30, 12, 0x1E, "under the box");
  EXPECT_EQ(choose("Esc"), -1);
  EXPECT_EQ(char_at(30, 12), 'u');
  EXPECT_EQ(attr_at(30, 12), 0x1E);
}

TEST_F(DrivesMenu, TwelveDrives) {
  std::string text;
  for (char letter : std::string("ABDEFGHIJKL"))
    text += std::string(1, letter) + "=" + tmp.path() + ";";
  platform::dos_init(text, "/");
  EXPECT_EQ(choose(""), 124);
  // Twelve drives: left = (80 - 36 - 2) / 2 = 21.
  EXPECT_EQ(char_at(21, 11), 0xDA);
  EXPECT_EQ(char_at(59, 11), 0xBF);
  EXPECT_EQ(char_at(23, 12), 'A');
  EXPECT_EQ(char_at(29, 12), 'C');
  EXPECT_EQ(attr_at(29, 12), textui::color(textui::HIGH_TEXT));
}

}  // namespace
