#pragma once
// The text screen drawn on a terminal: code page 437 cells as UTF-8 glyphs
// with the 16 PC colours and blink, sent as the changes from what the
// terminal shows already.

#include <cstdint>
#include <string>
#include <vector>

#include "host/tty/tty_probe.h"
#include "platform/host.h"

namespace host::tty {

// What the terminal shows now, cell by cell.
struct ShownText {
  bool valid = false;  // false: the terminal's contents are unknown
  int columns = 0, rows = 0;
  int first_row = 0;                            // the screen row shown on the screen's top row
  bool pin_last = false;                        // the screen's last row on the view's last
  int left = 0, top = 0;                        // the terminal cell of the screen's top-left corner
  int terminal_columns = 0, terminal_rows = 0;  // the terminal's size, margins included
  std::vector<uint8_t> cells;                   // character, attribute per cell
  int attribute = -1;  // attribute of the terminal's current colours, -1 unknown
};

// The escape sequence that sets the colours and blink of a PC attribute:
// the exact PC colours in 24-bit colour, their nearest in the 256-colour
// palette, or the terminal's 16 colours.
std::string attribute_sgr(uint8_t attribute, ColorDepth depth);

// The SGR parameters (";38;5;n" and the like) of a colour in `depth`, as
// the foreground or the background.
void append_color(std::string& out, bool background, uint32_t rgb, ColorDepth depth);
// The nearest colour of the xterm cube and grey ramp (16 to 255) to a
// red, green, blue value; and the nearest of the 16 PC colours (0 to 15).
int nearest_xterm256(uint32_t rgb);
int nearest_pc16(uint32_t rgb);

// Appends what turns the terminal's contents into `view` (a text screen)
// and records it in `shown`. The mouse cell, when visible, shows inverted.
// A terminal shorter than the screen shows `shown_rows` rows from
// `first_row` (-1: all the screen's rows).
// `frame`: where the screen sits in a bigger terminal; the cells around it
// show colour 0, as the PC's border. With `pin_last`, the view's last row
// shows the screen's last (a menu's count line, a status line), and the
// rows above it `shown_rows` - 1 rows from `first_row`.
struct TextFrame {
  int left = 0, top = 0;      // the terminal cell of the screen's top-left corner
  int columns = 0, rows = 0;  // the terminal's size; 0: the screen's own
  bool pin_last = false;
};
void render_text(const platform::ScreenView& view, ColorDepth depth, ShownText& shown,
                 std::string& out, int first_row = 0, int shown_rows = -1,
                 const TextFrame& frame = {});

// The place of a text screen of `screen_columns` x `screen_rows` in a
// terminal of `columns` x `rows`: centred where it is bigger.
TextFrame centre_text(int screen_columns, int screen_rows, int columns, int rows);

// The rows of a text screen a terminal of `terminal_rows` rows shows: all of
// them when it is tall enough; else a view that follows the rows last
// written (those between `changed_first` and `changed_last`, -1 when none
// changed), and the cursor's row while it is shown. The host pins the
// screen's last row below that view (TextFrame::pin_last): a 25-row screen
// in 24 rows follows its first 24 rows through 23.
// `top` is the view's first row now; the answer is its first row next.
int follow_rows(int top, int screen_rows, int terminal_rows, int changed_first, int changed_last,
                int cursor_row);

// The message shown instead of the screen when the terminal is too small.
std::string too_small_message(int need_columns, int need_rows, int have_columns, int have_rows);

// The text screen as plain UTF-8 lines, trailing blanks and blank rows left out.
std::string plain_text(const platform::ScreenView& view);

}  // namespace host::tty
