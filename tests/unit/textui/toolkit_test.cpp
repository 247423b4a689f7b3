// The text window toolkit: cells, formatted text, boxes and the saved screen.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using namespace textui;

class ToolkitTest : public ProgramTest {
 protected:
  // Fills every cell of the 80 x 25 screen with a pattern no toolkit call makes.
  void fill_pattern() {
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        platform::console_put_cell(col, row, static_cast<uint8_t>((row * 7 + col) & 0x7F),
                                   static_cast<uint8_t>('A' + (row + col) % 26));
  }
  std::vector<uint8_t> grid() const {
    const uint8_t* cells = platform::console_state.cells.data();
    return {cells, cells + 80 * 25 * 2};
  }
  // Characters of `row` from `from` to `to`, both included.
  std::string chars(int row, int from, int to) const {
    std::string out;
    for (int col = from; col <= to; ++col) out += static_cast<char>(char_at(col, row));
    return out;
  }
};

// Title placement depends on the screen's width only, never on the box.
struct TitleCase {
  int left, top, right, bottom;
  const char* title;
  int open_bracket;   // column of "["
  int title_start;    // first column of the title text
  int close_bracket;  // column of "]"
};

class BoxTitleTest : public ToolkitTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(BoxTitleTest, TitleIsCentredOnTheScreen) {
  const TitleCase& c = GetParam();
  draw_box(c.left, c.top, c.right, c.bottom, c.title);
  const int length = static_cast<int>(std::string(c.title).size());
  EXPECT_EQ(char_at(c.open_bracket, c.top), '[');
  EXPECT_EQ(attr_at(c.open_bracket, c.top), color(WIN_TEXT));
  EXPECT_EQ(char_at(c.title_start - 1, c.top), ' ');
  EXPECT_EQ(attr_at(c.title_start - 1, c.top), color(TITLE_TEXT));
  EXPECT_EQ(chars(c.top, c.title_start, c.title_start + length - 1), c.title);
  for (int col = c.title_start; col < c.title_start + length; ++col)
    EXPECT_EQ(attr_at(col, c.top), color(TITLE_TEXT)) << col;
  EXPECT_EQ(char_at(c.title_start + length, c.top), ' ');
  EXPECT_EQ(attr_at(c.title_start + length, c.top), color(TITLE_TEXT));
  EXPECT_EQ(char_at(c.close_bracket, c.top), ']');
  EXPECT_EQ(attr_at(c.close_bracket, c.top), color(WIN_TEXT));
  // Next to the brackets the frame line goes on.
  EXPECT_EQ(char_at(c.open_bracket - 1, c.top), 0xC4);
  EXPECT_EQ(char_at(c.close_bracket + 1, c.top), 0xC4);
}

INSTANTIATE_TEST_SUITE_P(Titles, BoxTitleTest,
                         ::testing::Values(TitleCase{3, 1, 76, 23, " Help ", 34, 36, 43},
                                           TitleCase{10, 5, 70, 15, "Seven.7", 34, 36, 44},
                                           TitleCase{20, 2, 60, 9, " Help ", 34, 36,
                                                     43},  // another box, same place
                                           TitleCase{16, 3, 64, 21, "About View", 32, 34, 45},
                                           TitleCase{10, 5, 69, 19, " Configuration", 30, 32, 47}));

TEST_F(ToolkitTest, BoxFrameLiesExactlyOnTheRectangle) {
  fill_pattern();
  draw_box(3, 1, 76, 23, nullptr);
  EXPECT_EQ(char_at(3, 1), 0xDA);
  EXPECT_EQ(char_at(76, 1), 0xBF);
  EXPECT_EQ(char_at(3, 23), 0xC0);
  EXPECT_EQ(char_at(76, 23), 0xD9);
  for (int col = 4; col < 76; ++col) {
    EXPECT_EQ(char_at(col, 1), 0xC4) << col;  // unbroken without a title
    EXPECT_EQ(char_at(col, 23), 0xC4) << col;
    EXPECT_EQ(attr_at(col, 1), color(WIN_TEXT));
  }
  for (int row = 2; row < 23; ++row) {
    EXPECT_EQ(char_at(3, row), 0xB3) << row;
    EXPECT_EQ(char_at(76, row), 0xB3) << row;
    EXPECT_EQ(attr_at(76, row), color(WIN_TEXT));
    for (int col = 4; col < 76; ++col) {
      ASSERT_EQ(char_at(col, row), ' ');
      ASSERT_EQ(attr_at(col, row), 0x07);
    }
  }
  // Nothing outside the rectangle changed.
  EXPECT_EQ(char_at(2, 1), 'A' + 3 % 26);
  EXPECT_EQ(char_at(77, 12), 'A' + (12 + 77) % 26);
  EXPECT_EQ(char_at(40, 0), 'A' + 40 % 26);
  EXPECT_EQ(char_at(40, 24), 'A' + (24 + 40) % 26);
}

TEST_F(ToolkitTest, InteriorStaysLightGreyWhateverTheScheme) {
  for (auto& attribute : colorScheme.attr) attribute = 0x5A;
  draw_box(10, 5, 30, 10, " T ");
  for (int row = 6; row < 10; ++row)
    for (int col = 11; col < 30; ++col) ASSERT_EQ(attr_at(col, row), 0x07);
  EXPECT_EQ(attr_at(10, 5), 0x5A);  // the frame follows the scheme
}

TEST_F(ToolkitTest, PercentInATitleIsShownAsItStands) {
  draw_box(3, 1, 76, 23, "%s%d");
  EXPECT_EQ(chars(1, 37, 40), "%s%d");
}

TEST_F(ToolkitTest, PrintAtWritesControlCodesAsGlyphsOnOneRow) {
  fill_pattern();
  print_at(5, 3, 0x1E, "a\nb\r%c", 7);
  EXPECT_EQ(char_at(5, 3), 'a');
  EXPECT_EQ(char_at(6, 3), '\n');
  EXPECT_EQ(char_at(7, 3), 'b');
  EXPECT_EQ(char_at(8, 3), '\r');
  EXPECT_EQ(char_at(9, 3), 7);
  for (int col = 5; col <= 9; ++col) EXPECT_EQ(attr_at(col, 3), 0x1E);
  EXPECT_EQ(char_at(5, 4), 'A' + (4 + 5) % 26);  // the next row is untouched
  EXPECT_EQ(char_at(10, 3), 'A' + (3 + 10) % 26);
}

TEST_F(ToolkitTest, PrintAtFormatsAndHoldsAtMost255Characters) {
  print_at(0, 0, 0x0F, "%04i|%-3s|%x", 42, "ab", 255);
  EXPECT_EQ(chars(0, 0, 12), "0042|ab |ff  ");
  // 300 characters from column 0 on rows of 80 cells: only 255 are formatted,
  // and the console clips what lies past the row's end.
  std::string long_text(300, 'x');
  print_at(-200, 2, 0x0F, "%s", long_text.c_str());
  EXPECT_EQ(chars(2, 0, 54), std::string(55, 'x'));
  EXPECT_EQ(char_at(55, 2), ' ');
  EXPECT_TRUE(platform::heap_check());
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);  // the buffer went back
}

TEST_F(ToolkitTest, WritesOutsideTheGridAreClipped) {
  fill_pattern();
  const std::vector<uint8_t> before = grid();
  print_at(-3, 30, 0x0F, "never");
  print_at(0, -1, 0x0F, "never");
  put_cell(80, 0, 0x0F, '#');
  put_cell(-1, 5, 0x0F, '#');
  EXPECT_EQ(grid(), before);
  // A text running over the right edge shows what fits and does not wrap.
  print_at(76, 4, 0x0F, "0123456789");
  EXPECT_EQ(chars(4, 76, 79), "0123");
  EXPECT_EQ(char_at(0, 5), 'A' + 5 % 26);
  // A box partly off the screen draws the part on it.
  draw_box(70, 20, 90, 30,
           "A title too long to fit on any one row of the screen, so it is clipped"
           " at both ends of the row");
  // The title covers the whole top row, clipped at both ends.
  EXPECT_EQ(char_at(0, 20), 't');
  EXPECT_EQ(attr_at(79, 20), color(TITLE_TEXT));
  EXPECT_EQ(char_at(70, 21), 0xB3);
  EXPECT_EQ(char_at(70, 24), 0xB3);
  EXPECT_EQ(attr_at(75, 24), 0x07);
}

TEST_F(ToolkitTest, PutCellChangesOneCellOnly) {
  fill_pattern();
  std::vector<uint8_t> expected = grid();
  put_cell(12, 7, 0x4E, 0xFE);
  expected[(7 * 80 + 12) * 2] = 0xFE;
  expected[(7 * 80 + 12) * 2 + 1] = 0x4E;
  EXPECT_EQ(grid(), expected);
}

TEST_F(ToolkitTest, RestoreBringsBackExactlyWhatWasSaved) {
  fill_pattern();
  const std::vector<uint8_t> before = grid();
  save_screen();
  EXPECT_TRUE(screen_saved());
  draw_box(3, 1, 76, 23, " Help ");
  print_at(4, 2, 0x09, "over the menu");
  restore_screen();
  EXPECT_EQ(grid(), before);
  EXPECT_FALSE(screen_saved());
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
  // A second restore finds the slot empty and copies nothing.
  put_cell(0, 0, 0x0F, '*');
  const std::vector<uint8_t> changed = grid();
  restore_screen();
  EXPECT_EQ(grid(), changed);
}

TEST_F(ToolkitTest, RepaintKeepsTheSavedCopy) {
  fill_pattern();
  const std::vector<uint8_t> before = grid();
  save_screen();
  draw_box(20, 5, 60, 15, " Last Ten ");
  repaint_saved_screen();
  EXPECT_EQ(grid(), before);
  EXPECT_TRUE(screen_saved());
  draw_box(20, 5, 60, 15, " Last Ten ");
  restore_screen();
  EXPECT_EQ(grid(), before);
  // With an empty slot a repaint does nothing.
  put_cell(1, 1, 0x0F, '*');
  const std::vector<uint8_t> changed = grid();
  repaint_saved_screen();
  EXPECT_EQ(grid(), changed);
}

TEST_F(ToolkitTest, SavedCopyCoversTheRowsOfTheGeometry) {
  machine({.start_mode = 64});
  geometry.screen_last_row = 49;
  for (int row = 0; row < 50; ++row) platform::console_put_cell(10, row, 0x0F, 'a' + row % 26);
  save_screen();
  EXPECT_EQ(savedScreen.rows, 50);
  draw_box(0, 0, 79, 49, nullptr);
  restore_screen();
  for (int row = 0; row < 50; ++row) EXPECT_EQ(char_at(10, row), 'a' + row % 26) << row;
}

TEST_F(ToolkitTest, SaveWithoutMemoryEndsWithInsufficientMemory) {
  machine({.conv_cap = 1000});  // less than the 4,000 bytes of a copy
  EXPECT_EQ(run([] { save_screen(); }), 4);
  EXPECT_NE(err_text().find("Insufficient memory."), std::string::npos);
}

TEST_F(ToolkitTest, PrintAtWithoutMemoryEndsWithInsufficientMemory) {
  machine({.conv_cap = 100});  // less than its 256-byte buffer
  EXPECT_EQ(run([] { print_at(0, 0, 0x0F, "text"); }), 4);
}

struct EntryCase {
  uint32_t flags;
  Role role;
};

TEST_F(ToolkitTest, EntryColourRule) {
  // Distinct attributes, so that every role can be told apart.
  for (int i = 0; i < kRoleCount; ++i) colorScheme.attr[i] = static_cast<uint8_t>(0x10 + i);
  const EntryCase cases[] = {
      {0x01, list_role(image::ImageKind::gif)},
      {0x02, list_role(image::ImageKind::bmp)},
      {0x04, list_role(image::ImageKind::pcx)},
      {0x08, list_role(image::ImageKind::jpeg)},
      {0x10, DIR_TEXT},
      {0x00, NORMAL_TEXT},
      {0x03, NORMAL_TEXT},
      {0x11, NORMAL_TEXT},
      {0x80, list_role(image::ImageKind::png)},
      {0x100, list_role(image::ImageKind::webp)},
      {0x200, list_role(image::ImageKind::tiff)},
      {0x400, list_role(image::ImageKind::heif)},
      {0x800, list_role(image::ImageKind::avif)},
      {0x1000, list_role(image::ImageKind::jxl)},
      {0x180, NORMAL_TEXT},
      {0x81, NORMAL_TEXT},
      {0xC0, DEL_TEXT},
      {0x120, SEL_TEXT},
      {0x21, SEL_TEXT},
      {0x41, DEL_TEXT},
      {0x61, SEL_TEXT},
      {0x20, SEL_TEXT},
      {0x40, DEL_TEXT},
      {0x50, DEL_TEXT},
      {0x30, SEL_TEXT},
  };
  for (const EntryCase& c : cases)
    EXPECT_EQ(entry_color(c.flags), color(c.role)) << "flags " << c.flags;
}

TEST_F(ToolkitTest, SchemeDefaults) {
  const uint8_t expected[kRoleCount] = {0x0F, 0x4F, 0x4E, 0x4F, 0x04, 0x09, 0x0E, 0x0F, 0x07,
                                        0x09, 0x09, 0x4E, 0x08, 0x04, 0x09, 0x0F, 0x0E, 0x0A,
                                        0x0D, 0x0B, 0x0C, 0x03, 0x05, 0x06, 0x02};
  for (int i = 0; i < kRoleCount; ++i) EXPECT_EQ(colorScheme.attr[i], expected[i]) << i;
}

TEST_F(ToolkitTest, ResetEmptiesTheSlotAndTheScheme) {
  save_screen();
  colorScheme[HIGH_TEXT] = 0x70;
  textui::reset();
  EXPECT_FALSE(screen_saved());
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
  EXPECT_EQ(color(HIGH_TEXT), 0x4F);
}

}  // namespace
