// Text cells to terminal output: glyphs only, colours, and only the cells
// that changed.
#include "host/tty/tty_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using host::tty::ColorDepth;
using host::tty::ShownText;

// An 80 x 25 text screen in PC layout, two bytes a cell, character then attribute. It starts as
// blanks in light grey on black (07h), so a test sets just the cells it cares about.
struct Screen {
  std::array<uint8_t, 80 * 25 * 2> cells{};
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // No range check: column must be 0 to 79 and row 0 to 24. The last cell, (79, 24), has its
  // attribute at byte 3999, the end of the array.
  void put(int column, int row, uint8_t ch, uint8_t attr) {
    cells[(row * 80 + column) * 2] = ch;
    cells[(row * 80 + column) * 2 + 1] = attr;
  }
  // The view points into `cells` and copies nothing, so the Screen must outlive it, and a later
  // put() shows through a view already taken.
  platform::ScreenView view() const {
    platform::ScreenView v;
    v.cells = cells.data();
    return v;
  }
};

// The output with its escape sequences taken out.
std::string visible(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      // Starts past the "[", which lies in the range 40h to 7Eh itself and would be taken for the
      // final byte.
      size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
      if (j < out.size() && out[j] == ' ') ++j;  // "ESC [ 3 SP q"
      // Leaves `i` on the final byte; the loop's own step then moves past it.
      i = j;
      continue;
    }
    text += out[i];
  }
  return text;
}

TEST(TtyScreen, NoCellByteReachesTheTerminalRaw) {
  Screen s;
  for (int i = 0; i < 256; ++i) s.put(i % 80, i / 80, static_cast<uint8_t>(i), 0x07);
  ShownText shown;
  std::string out;
  host::tty::render_text(s.view(), ColorDepth::pc16, shown, out);
  std::string text = visible(out);
  // The unsigned type matters: UTF-8 bytes from 80h up would be negative in a signed char and fail
  // the comparison.
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_NE(text.find("\xE2\x98\xBA"), std::string::npos);  // 01h: the smiling face
  // visible() would swallow a raw ESC as the start of a sequence, so the arrow itself is looked
  // for.
  EXPECT_NE(text.find("\xE2\x86\x90"), std::string::npos);  // 1Bh: an arrow, not ESC
}

TEST(TtyScreen, OnlyChangedCellsAreSent) {
  Screen s;
  // Remembers what the terminal shows from one render to the next. The first call fills it; the
  // later ones are compared with it.
  ShownText shown;
  std::string out;
  host::tty::render_text(s.view(), ColorDepth::pc16, shown, out);
  s.put(10, 5, 'X', 0x4F);
  out.clear();
  host::tty::render_text(s.view(), ColorDepth::pc16, shown, out);
  EXPECT_EQ(visible(out), "X");
  // Terminal positions are row first and count from 1, so column 10, row 5 is 6;11.
  EXPECT_NE(out.find("\x1b[6;11H"), std::string::npos);
  EXPECT_NE(out.find(host::tty::attribute_sgr(0x4F, ColorDepth::pc16)), std::string::npos);
  out.clear();
  host::tty::render_text(s.view(), ColorDepth::pc16, shown, out);
  EXPECT_EQ(visible(out), "");
}

TEST(TtyScreen, ColoursAndBlink) {
  EXPECT_EQ(host::tty::attribute_sgr(0x07, ColorDepth::pc16), "\x1b[0;37;40m");
  // The low four bits are the foreground, bits 4 to 6 the background. PC and ANSI colours number
  // red and blue the other way round: PC red, 4, is 41 as a background, and bright white, 15, is
  // 97.
  EXPECT_EQ(host::tty::attribute_sgr(0x4F, ColorDepth::pc16), "\x1b[0;97;41m");
  EXPECT_EQ(host::tty::attribute_sgr(0x19, ColorDepth::pc16), "\x1b[0;94;44m");
  EXPECT_EQ(host::tty::attribute_sgr(0x06, ColorDepth::pc16), "\x1b[0;33;40m");
  // Bit 7 is blink, not a bright background: 8Eh is yellow (93) on black (40) with 5 added. The
  // leading 0 of each sequence resets the blink of the one before.
  EXPECT_EQ(host::tty::attribute_sgr(0x8E, ColorDepth::pc16), "\x1b[0;93;40;5m");
  EXPECT_EQ(host::tty::attribute_sgr(0x06, ColorDepth::truecolor),
            "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
}

TEST(TtyScreen, MouseCellInvertedAndCursor) {
  Screen s;
  platform::ScreenView v = s.view();
  v.mouse_visible = true;
  v.mouse_column = 3;
  v.mouse_row = 2;
  v.cursor_visible = true;
  v.cursor_column = 0;
  v.cursor_row = 24;
  ShownText shown;
  std::string out;
  host::tty::render_text(v, ColorDepth::pc16, shown, out);
  // `shown` holds what was sent, so the mouse cell is kept inverted, 07h as 70h, while the
  // screen's own cell still has 07h.
  EXPECT_EQ(shown.cells[(2 * 80 + 3) * 2 + 1], 0x70);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[3 q\x1b[?25h"), std::string::npos);
}

TEST(TtyScreen, PlainTextOfTheLastScreen) {
  Screen s;
  s.put(0, 0, 'O', 0x07);
  s.put(1, 0, 'k', 0x07);
  s.put(0, 2, 0xC4, 0x07);
  // Blanks at the end of a row are cut, an empty row between others stays as a bare newline, and
  // the empty rows after the last text are dropped.
  EXPECT_EQ(host::tty::plain_text(s.view()), "Ok\n\n\xE2\x94\x80\n");
}

TEST(TtyScreen, ColoursInEachDepth) {
  // 256 colours: the PC colours' nearest in the xterm cube and grey ramp.
  EXPECT_EQ(host::tty::attribute_sgr(0x07, ColorDepth::xterm256), "\x1b[0;38;5;248;48;5;16m");
  EXPECT_EQ(host::tty::attribute_sgr(0x1E, ColorDepth::xterm256), "\x1b[0;38;5;227;48;5;19m");
  EXPECT_EQ(host::tty::attribute_sgr(0x8C, ColorDepth::xterm256), "\x1b[0;38;5;203;48;5;16;5m");
  struct Case {
    uint32_t rgb;
    int xterm256, pc16;
  };
  // Cube entries are 16 + 36r + 6g + b with levels 0 to 5: AA5500 has levels 3, 1, 0 and gives
  // 130. `pc16` is in PC order, so red is 4. 808080 is 42 a channel from light grey and 43 from
  // dark grey, hence 7.
  const Case cases[] = {
      {0x000000, 16, 0},  {0xFFFFFF, 231, 15}, {0xAA0000, 124, 4}, {0x5555FF, 63, 9},
      {0x808080, 244, 7}, {0x121212, 233, 0},  {0xAA5500, 130, 6}, {0xFFFF55, 227, 14},
      {0x0000AA, 19, 1},  {0xEEEEEE, 255, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::tty::nearest_xterm256(c.rgb), c.xterm256) << std::hex << c.rgb;
    EXPECT_EQ(host::tty::nearest_pc16(c.rgb), c.pc16) << std::hex << c.rgb;
  }
  std::string out;
  host::tty::append_color(out, false, 0xAA0000, ColorDepth::pc16);
  host::tty::append_color(out, true, 0xFF5555, ColorDepth::pc16);  // bright background
  host::tty::append_color(out, true, 0x123456, ColorDepth::truecolor);
  host::tty::append_color(out, false, 0xAA0000, ColorDepth::xterm256);
  // Each colour is appended with its own leading ";", ready to follow the reset in a sequence.
  EXPECT_EQ(out, ";31;101;48;2;18;52;86;38;5;124");
}

TEST(TtyScreen, EachDepthSendsOnlyItsOwnSequences) {
  Screen s;
  for (int i = 0; i < 256; ++i) s.put(i % 80, i / 80, 'x', static_cast<uint8_t>(i));
  for (ColorDepth depth : {ColorDepth::pc16, ColorDepth::xterm256, ColorDepth::truecolor}) {
    // A new record for each depth, so that every cell is drawn again in that depth.
    ShownText shown;
    std::string out;
    host::tty::render_text(s.view(), depth, shown, out);
    EXPECT_EQ(out.find(";2;") != std::string::npos, depth == ColorDepth::truecolor);
    // Blink does not upset this search: it comes last in its sequence, as ";5m", without a second
    // semicolon.
    EXPECT_EQ(out.find(";5;") != std::string::npos, depth == ColorDepth::xterm256);
  }
}

TEST(TtyScreen, AShorterTerminalShowsTheRowsOfItsView) {
  Screen s;
  for (int row = 0; row < 25; ++row) s.put(0, row, static_cast<uint8_t>('A' + row), 0x07);
  s.cells[(24 * 80 + 5) * 2] = 'Z';
  platform::ScreenView v = s.view();
  v.cursor_visible = true;
  v.cursor_row = 24;
  v.cursor_column = 3;
  ShownText shown;
  std::string out;
  // The last two arguments are the first screen row to show and the number of rows: 1 and 24 show
  // rows 1 to 24 and leave out row 0.
  host::tty::render_text(v, ColorDepth::pc16, shown, out, 1, 24);
  // Screen row 1 ("B") on the terminal's first row, row 24 on its last.
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40mB"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[24;1HY"), std::string::npos);
  EXPECT_EQ(visible(out).find('A'), std::string::npos);
  EXPECT_NE(out.find("\x1b[24;4H\x1b[3 q"), std::string::npos) << "the cursor on its row";
  // Moving the view repaints it whole.
  out.clear();
  host::tty::render_text(v, ColorDepth::pc16, shown, out, 0, 24);
  // `shown` still holds the view from row 1, so the change of first row is what brings the clear
  // and full repaint.
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(visible(out).find('A'), std::string::npos);
  EXPECT_EQ(visible(out).find('Y'), std::string::npos);
}

// Plays text output onto a terminal of `columns` x `rows`: each cell's
// character (its first byte) and the colours it was written in.
struct Played {
  int columns, rows;
  std::vector<char> chars;
  std::vector<std::string> colours;
  // Characters start as 0, not as blanks, so a cell that was not written can be told from one
  // written with a space.
  Played(int c, int r, const std::string& out)
      : columns(c),
        rows(r),
        chars(static_cast<size_t>(c * r), 0),
        colours(static_cast<size_t>(c * r)) {
    int row = 0, column = 0;
    // The latest colour sequence is kept whole and replaces the one before. That is enough because
    // attribute_sgr() starts each with a reset.
    std::string sgr;
    for (size_t i = 0; i < out.size();) {
      if (out[i] == '\x1b') {
        size_t end = i + 2;
        while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
        const std::string args = out.substr(i + 2, end - i - 2);
        if (out[end] == 'H') {
          row = column = 0;
          // Positions count from 1 and are brought to 0; an H without arguments is the top-left
          // corner. Sequences other than H and m are skipped, so a clear leaves the cells as they
          // were.
          if (!args.empty()) std::sscanf(args.c_str(), "%d;%d", &row, &column), --row, --column;
        } else if (out[end] == 'm') {
          sgr = args;
        }
        i = end + 1;
        continue;
      }
      // Text past the right edge is dropped, not wrapped.
      if (row >= 0 && row < rows && column >= 0 && column < columns) {
        chars[static_cast<size_t>(row * columns + column)] = out[i];
        colours[static_cast<size_t>(row * columns + column)] = sgr;
      }
      ++column;
      // A UTF-8 glyph is one cell.
      ++i;
      while (i < out.size() && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) ++i;
    }
  }
  char at(int column, int row) const { return chars[static_cast<size_t>(row * columns + column)]; }
  const std::string& colour(int column, int row) const {
    return colours[static_cast<size_t>(row * columns + column)];
  }
};

TEST(TtyScreen, ABiggerTerminalShowsTheScreenCentredOnColourZero) {
  Screen s;
  s.put(0, 0, 'A', 0x1F);    // top-left: white on blue
  s.put(79, 24, 'Z', 0x1F);  // bottom-right
  // Half the spare space goes to the left and top, rounded down: (200 - 80) / 2 = 60 and (60 - 25)
  // / 2 = 17.
  const host::tty::TextFrame frame = host::tty::centre_text(80, 25, 200, 60);
  EXPECT_EQ(frame.left, 60);
  EXPECT_EQ(frame.top, 17);
  ShownText shown;
  std::string out;
  host::tty::render_text(s.view(), ColorDepth::truecolor, shown, out, 0, 25, frame);
  Played t(200, 60, out);
  EXPECT_EQ(t.at(60, 17), 'A');
  EXPECT_EQ(t.at(139, 41), 'Z');
  // Every cell around the screen is a blank on black, the PC's colour 0.
  for (int row = 0; row < 60; ++row)
    for (int column = 0; column < 200; ++column) {
      if (column >= 60 && column < 140 && row >= 17 && row < 42) continue;
      // Ends the test at the first bad cell, as there are 10,000 of them around the screen.
      ASSERT_EQ(t.at(column, row), ' ') << column << "," << row;
      ASSERT_NE(t.colour(column, row).find("48;2;0;0;0"), std::string::npos)
          << column << "," << row;
    }
  // A change goes to its cell in the terminal, and the margins stay.
  s.put(1, 0, 'B', 0x1F);
  out.clear();
  host::tty::render_text(s.view(), ColorDepth::truecolor, shown, out, 0, 25, frame);
  // Column 1, row 0 lands at 60 + 1 and 17 + 0, sent as 18;62 counting from 1.
  EXPECT_NE(out.find("\x1b[18;62H"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  // A terminal no bigger than the screen has no margins.
  EXPECT_EQ(host::tty::centre_text(80, 24, 80, 24).left, 0);
  EXPECT_EQ(host::tty::centre_text(80, 24, 80, 24).top, 0);
  // One spare column and row halve to 0, so they fall to the right and bottom.
  EXPECT_EQ(host::tty::centre_text(80, 25, 81, 26).left, 0);
}

TEST(TtyScreen, APinnedLastRowStaysUnderTheView) {
  Screen s;
  for (int row = 0; row < 25; ++row) s.put(0, row, static_cast<uint8_t>('A' + row), 0x07);
  platform::ScreenView v = s.view();
  v.cursor_visible = true;
  v.cursor_row = 24;
  v.cursor_column = 3;
  host::tty::TextFrame frame;
  frame.pin_last = true;
  // From row 0 the view is A to W and then Y, with X hidden; from row 1 it is B to X and then Y,
  // so all but A show.
  for (int first : {0, 1}) {
    SCOPED_TRACE(first);
    ShownText shown;
    std::string out;
    host::tty::render_text(v, ColorDepth::pc16, shown, out, first, 24, frame);
    Played t(80, 24, out);
    // Rows `first` to `first` + 22 above, the last row (Y) below them.
    for (int row = 0; row < 23; ++row) EXPECT_EQ(t.at(0, row), 'A' + first + row) << row;
    EXPECT_EQ(t.at(0, 23), 'Y');
    EXPECT_NE(out.find("\x1b[24;4H\x1b[3 q"), std::string::npos) << "the cursor on the last row";
  }
}

// The view moves no further than it must: for rows 40 to 45 in 30 terminal rows the top becomes 45
// - 30 + 1 = 16, and going back up to row 2 makes it 2. Changes taller than the view leave it
// where it is.
TEST(TtyScreen, TheViewFollowsTheRowsLastWritten) {
  struct Case {
    const char* what;
    // -1 stands for no row in `first` and `last`, and for no cursor in `cursor`.
    int top, terminal_rows, first, last, cursor, expected;
  };
  const Case cases[] = {
      {"tall enough: every row", 1, 25, 24, 24, -1, 0},
      {"a first screen keeps the top", 0, 24, 0, 24, -1, 0},
      {"the bottom row written", 0, 24, 24, 24, -1, 1},
      {"the top row written", 1, 24, 0, 0, -1, 0},
      {"rows inside the view", 1, 24, 5, 12, -1, 1},
      {"nothing changed", 1, 24, -1, -1, -1, 1},
      {"the cursor's row first", 0, 24, 0, 0, 24, 1},
      {"a 50-row screen in 30 rows", 0, 30, 40, 45, -1, 16},
      {"a 50-row screen, back up", 16, 30, 2, 3, -1, 2},
      {"a 50-row screen written whole keeps its view", 2, 30, 0, 49, -1, 2},
  };
  for (const Case& c : cases) {
    // The screen height follows from the terminal's: 30 rows mean a 50-row screen, any other
    // number 25.
    const int screen_rows = c.terminal_rows == 30 ? 50 : 25;
    EXPECT_EQ(
        host::tty::follow_rows(c.top, screen_rows, c.terminal_rows, c.first, c.last, c.cursor),
        c.expected)
        << c.what;
  }
}

}  // namespace
