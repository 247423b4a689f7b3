// Text cells to terminal output: glyphs only, colours, and only the cells
// that changed.
#include "host/tty/tty_screen.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using host::tty::ShownText;

// A text screen of 80 x 25 cells, each a character byte followed by its attribute, blank at first.
// view() only points into `cells`, so the Screen must outlive it.
struct Screen {
  std::array<uint8_t, 80 * 25 * 2> cells{};
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(int column, int row, uint8_t ch, uint8_t attr) {
    cells[(row * 80 + column) * 2] = ch;
    cells[(row * 80 + column) * 2 + 1] = attr;
  }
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
      // Starts behind the "[", which itself lies in the range of final bytes and would end the
      // scan at once.
      size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
      if (j < out.size() && out[j] == ' ') ++j;  // "ESC [ 3 SP q"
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
  host::tty::render_text(s.view(), false, shown, out);
  std::string text = visible(out);
  // The bytes are read as unsigned because UTF-8 bytes from 80h up would be negative in a signed
  // char and fail the comparison.
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_NE(text.find("\xE2\x98\xBA"), std::string::npos);  // 01h: the smiling face
  EXPECT_NE(text.find("\xE2\x86\x90"), std::string::npos);  // 1Bh: an arrow, not ESC
}

TEST(TtyScreen, OnlyChangedCellsAreSent) {
  Screen s;
  ShownText shown;
  std::string out;
  // `shown` remembers what was sent. The first call draws the whole screen, and later calls send
  // only differences from it.
  host::tty::render_text(s.view(), false, shown, out);
  s.put(10, 5, 'X', 0x4F);
  out.clear();
  host::tty::render_text(s.view(), false, shown, out);
  EXPECT_EQ(visible(out), "X");
  // Column 10, row 5 counted from 0 is row 6, column 11 for the terminal.
  EXPECT_NE(out.find("\x1b[6;11H"), std::string::npos);
  EXPECT_NE(out.find(host::tty::attribute_sgr(0x4F, false)), std::string::npos);
  out.clear();
  host::tty::render_text(s.view(), false, shown, out);
  EXPECT_EQ(visible(out), "");
}

TEST(TtyScreen, ColoursAndBlink) {
  EXPECT_EQ(host::tty::attribute_sgr(0x07, false), "\x1b[0;37;40m");
  // The low four bits are the foreground, the next three the background. The screen's colour 4 is
  // red but the terminal's is 1, hence 41; bright 15 becomes 97.
  EXPECT_EQ(host::tty::attribute_sgr(0x4F, false), "\x1b[0;97;41m");
  EXPECT_EQ(host::tty::attribute_sgr(0x19, false), "\x1b[0;94;44m");
  EXPECT_EQ(host::tty::attribute_sgr(0x06, false), "\x1b[0;33;40m");
  // The top bit is blink, not a bright background, so it adds 5 and the background stays 40.
  EXPECT_EQ(host::tty::attribute_sgr(0x8E, false), "\x1b[0;93;40;5m");
  EXPECT_EQ(host::tty::attribute_sgr(0x06, true), "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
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
  host::tty::render_text(v, false, shown, out);
  // The mouse cell's 07h has its two halves swapped to 70h, and `shown` holds the cell as it was
  // sent.
  EXPECT_EQ(shown.cells[(2 * 80 + 3) * 2 + 1], 0x70);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[3 q\x1b[?25h"), std::string::npos);
}

TEST(TtyScreen, PlainTextOfTheLastScreen) {
  Screen s;
  s.put(0, 0, 'O', 0x07);
  s.put(1, 0, 'k', 0x07);
  s.put(0, 2, 0xC4, 0x07);
  // Trailing blanks are cut and the empty row between the texts is kept, but the empty rows below
  // the last text are dropped.
  EXPECT_EQ(host::tty::plain_text(s.view()), "Ok\n\n\xE2\x94\x80\n");
}

}  // namespace
