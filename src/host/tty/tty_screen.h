#pragma once
// The text screen drawn on a terminal: code page 437 cells as UTF-8 glyphs
// with the 16 PC colours and blink, sent as the changes from what the
// terminal shows already.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace host::tty {

// What the terminal shows now, cell by cell.
struct ShownText {
  bool valid = false;  // false: the terminal's contents are unknown
  int columns = 0, rows = 0;
  std::vector<uint8_t> cells;  // character, attribute per cell
  int attribute = -1;          // attribute of the terminal's current colours, -1 unknown
};

// The escape sequence that sets the colours and blink of a PC attribute.
// `truecolor` gives the exact PC colours, else the terminal's 16 colours.
std::string attribute_sgr(uint8_t attribute, bool truecolor);

// Appends what turns the terminal's contents into `view` (a text screen)
// and records it in `shown`. The mouse cell, when visible, shows inverted.
void render_text(const platform::ScreenView& view, bool truecolor, ShownText& shown,
                 std::string& out);

// The message shown instead of the screen when the terminal is too small.
std::string too_small_message(int need_columns, int need_rows, int have_columns, int have_rows);

// The text screen as plain UTF-8 lines, trailing blanks and blank rows left out.
std::string plain_text(const platform::ScreenView& view);

}  // namespace host::tty
