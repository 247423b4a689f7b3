// The text console: modes, window, cursor writes and scrolling.
#include <gtest/gtest.h>

#include "support/program_test.h"

namespace {

using skimmo_test::ProgramTest;

class ConsoleTest : public ProgramTest {};

TEST_F(ConsoleTest, ModesGiveTheirGeometryAndSegment) {
  struct Case {
    int mode, rows, columns;
    uint16_t segment;
  } cases[] = {{3, 25, 80, 0xB800},
               {64, 50, 80, 0xB800},
               {7, 25, 80, 0xB000},
               {1, 25, 40, 0xB800},
               {99, 25, 80, 0xB800}};
  // Mode 7 is the one case with segment B000, and 99, which is no known mode, gets the geometry
  // and segment of mode 3.
  for (const Case& c : cases) {
    platform::console_set_mode(c.mode);
    EXPECT_EQ(platform::console_rows(), c.rows) << c.mode;
    EXPECT_EQ(platform::console_columns(), c.columns) << c.mode;
    EXPECT_EQ(platform::console_segment(), c.segment) << c.mode;
  }
}

TEST_F(ConsoleTest, ConsoleWritesUseTheAttributeAndLineFeedKeepsTheColumn) {
  platform::console_set_attribute(0x1E);
  // console_goto and console_window count from 1, while row_text, attr_at and console_put_cell
  // count from 0: this is column 4 of row 2.
  platform::console_goto(5, 3);
  // A line feed only moves down: "ab" ends before column 6, so "cd" starts there on the next row.
  // X needs the carriage return to reach column 0.
  platform::console_write("ab\ncd\n\rX");
  EXPECT_EQ(row_text(2).substr(4, 2), "ab");
  EXPECT_EQ(row_text(3).substr(6, 2), "cd");
  EXPECT_EQ(row_text(4).substr(0, 1), "X");
  EXPECT_EQ(attr_at(4, 2), 0x1E);
  EXPECT_EQ(platform::console_where_x(), 2);
  EXPECT_EQ(platform::console_where_y(), 5);
}

TEST_F(ConsoleTest, TeletypeNewLineReturnsAndKeepsCellAttributes) {
  platform::console_put_cell(0, 1, 0x4F, 'q');
  platform::console_goto(3, 1);
  // Here a line feed also returns to the first column, and the letter y lands in the cell set
  // above without changing its 0x4F.
  platform::console_tty_write("hi\nyo");
  EXPECT_EQ(row_text(0).substr(2, 2), "hi");
  EXPECT_EQ(row_text(1).substr(0, 2), "yo");
  EXPECT_EQ(attr_at(0, 1), 0x4F);
}

TEST_F(ConsoleTest, WritesScrollTheWindowAtItsBottom) {
  platform::console_window(11, 6, 20, 8);
  platform::console_set_attribute(0x2F);
  platform::console_clear();
  // The window has three rows, 5 to 7 counted from 0, so the fourth line scrolls it once and "1"
  // is lost.
  platform::console_write("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(row_text(5).substr(10, 1), "2");
  EXPECT_EQ(row_text(6).substr(10, 1), "3");
  EXPECT_EQ(row_text(7).substr(10, 1), "4");
  // No character was written to this cell; the row scrolled in takes the current attribute.
  EXPECT_EQ(attr_at(15, 7), 0x2F);
  EXPECT_EQ(row_text(8).substr(10, 1), " ") << "outside the window nothing moves";
}

TEST_F(ConsoleTest, LongLinesWrapAtTheWindowEdge) {
  platform::console_goto(79, 1);
  platform::console_write("abc");
  EXPECT_EQ(row_text(0).substr(78, 2), "ab");
  EXPECT_EQ(row_text(1).substr(0, 1), "c");
}

TEST_F(ConsoleTest, CellsOutsideTheGridAreClipped) {
  // In a grid stored row after row, column 80 of row 0 would be the first cell of row 1, which is
  // why that cell is checked.
  platform::console_put_cell(80, 0, 0x0F, 'x');
  platform::console_put_cell(-1, 0, 0x0F, 'x');
  platform::console_put_cell(0, 25, 0x0F, 'x');
  EXPECT_EQ(row_text(1)[0], ' ');
  EXPECT_EQ(platform::console_char_at(0, 25), ' ');
}

TEST_F(ConsoleTest, WindowThatDoesNotFitIsRefused) {
  platform::console_window(1, 1, 81, 25);
  // Column 80 can still be reached, so the refused call left the full-screen window in force.
  platform::console_goto(80, 25);
  EXPECT_EQ(platform::console_where_x(), 80);
}

}  // namespace
