// The text console: the cell grid and the console operations at the cursor.
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace platform {

// Keeps one grid of character and attribute pairs, changed both by direct cell access and by
// writes at the cursor. Text goes byte by byte through put_char, which obeys control characters,
// or straight to put_glyph, which draws every byte; either way it wraps and scrolls inside the
// window. A mode change resets window, cursor and attribute, so the order is mode, then window,
// then position. Window corners are 1-based, while the cursor and cell offsets count from 0.
// Writing also raises a serial in the shared video state.
ConsoleState console_state;

namespace {

// Bytes per row, 160 in every mode: in 40-column mode a row uses only its first 80 bytes, and the
// next row still starts 160 further on.
constexpr int kStride = kTextColumns * 2;

int rows_of_mode(int mode) {
  return mode == 64 ? 50 : 25;
}
int columns_of_mode(int mode) {
  return mode == 1 ? 40 : 80;
}

void changed() {
  ++video_state.serial;
}

// Scrolls the window up one row, filling the new row with blanks in `fill`.
void scroll_window(uint8_t fill) {
  ConsoleState& c = console_state;
  int left = c.win_left - 1, right = c.win_right - 1;
  // Rows are copied from the top down, so each one is read before it is overwritten. A window one
  // row high skips the loop and is only blanked.
  for (int row = c.win_top - 1; row < c.win_bottom - 1; ++row)
    std::memmove(&c.cells[row * kStride + left * 2], &c.cells[(row + 1) * kStride + left * 2],
                 static_cast<size_t>(right - left + 1) * 2);
  for (int col = left; col <= right; ++col) {
    c.cells[(c.win_bottom - 1) * kStride + col * 2] = ' ';
    c.cells[(c.win_bottom - 1) * kStride + col * 2 + 1] = fill;
  }
}

// One glyph at the cursor, whatever its byte, then the cursor moves on.
void put_glyph(uint8_t ch, bool with_attribute) {
  ConsoleState& c = console_state;
  int offset = c.cursor_y * kStride + c.cursor_x * 2;
  c.cells[offset] = ch;
  if (with_attribute) c.cells[offset + 1] = c.attribute;
  // The wrap comes right after the glyph, not before the next one. Filling the window's bottom
  // right cell therefore scrolls at once; console_put_cell can fill that cell without scrolling.
  if (++c.cursor_x > c.win_right - 1) {
    c.cursor_x = c.win_left - 1;
    ++c.cursor_y;
  }
  if (c.cursor_y > c.win_bottom - 1) {
    scroll_window(with_attribute ? c.attribute : 0x07);
    c.cursor_y = c.win_bottom - 1;
  }
}

// One character at the cursor. `with_attribute` for console writes; the
// teletype of DOS output keeps the cell's attribute.
void put_char(uint8_t ch, bool with_attribute) {
  ConsoleState& c = console_state;
  uint8_t fill = with_attribute ? c.attribute : 0x07;
  switch (ch) {
    case '\n':
      ++c.cursor_y;
      // A console write keeps its column on a line feed and needs "\r" as well to start a new
      // line; teletype output returns to the left edge by itself.
      if (!with_attribute) c.cursor_x = c.win_left - 1;
      break;
    case '\r':
      c.cursor_x = c.win_left - 1;
      break;
    case '\a':
      console_bell();
      return;
    case '\b':
      if (c.cursor_x > c.win_left - 1) --c.cursor_x;
      return;
    default:
      put_glyph(ch, with_attribute);
      return;
  }
  if (c.cursor_y > c.win_bottom - 1) {
    scroll_window(fill);
    c.cursor_y = c.win_bottom - 1;
  }
}

}  // namespace

void console_reset() {
  console_state = {};
}

void console_set_mode(int mode) {
  if (mode != 1 && mode != 3 && mode != 7 && mode != 64) mode = 3;
  ConsoleState& c = console_state;
  c.mode = mode;
  c.rows = rows_of_mode(mode);
  c.columns = columns_of_mode(mode);
  // Blanks the whole 50-row grid, including rows that a 25-row mode does not show.
  for (size_t i = 0; i < c.cells.size(); i += 2) {
    c.cells[i] = ' ';
    c.cells[i + 1] = 0x07;
  }
  c.win_left = 1;
  c.win_top = 1;
  c.win_right = c.columns;
  c.win_bottom = c.rows;
  c.cursor_x = 0;
  c.cursor_y = 0;
  c.attribute = 0x07;
  c.cursor = CursorShape::underline;
  changed();
}

int console_mode() {
  return console_state.mode;
}
int console_rows() {
  return console_state.rows;
}
int console_columns() {
  return console_state.columns;
}
uint16_t console_segment() {
  return console_state.mode == 7 ? 0xB000 : 0xB800;
}

uint8_t* console_cells() {
  // The serial is raised as the pointer is handed out, because writes made through it raise
  // nothing themselves.
  changed();
  return console_state.cells.data();
}

void console_put_cell(int column, int row, uint8_t attribute, uint8_t character) {
  // Columns and rows here are 0-based screen cells; neither the window nor the cursor plays a
  // part.
  if (column < 0 || column >= kTextColumns || row < 0 || row >= console_state.rows) return;
  int offset = row * kStride + column * 2;
  console_state.cells[offset] = character;
  console_state.cells[offset + 1] = attribute;
  changed();
}

uint8_t console_char_at(int column, int row) {
  // Reads reach all 50 rows of the grid whatever the mode, whereas console_put_cell stops at the
  // mode's last row.
  if (column < 0 || column >= kTextColumns || row < 0 || row >= kMaxTextRows) return 0;
  return console_state.cells[row * kStride + column * 2];
}

uint8_t console_attr_at(int column, int row) {
  if (column < 0 || column >= kTextColumns || row < 0 || row >= kMaxTextRows) return 0;
  return console_state.cells[row * kStride + column * 2 + 1];
}

void console_set_attribute(uint8_t attribute) {
  console_state.attribute = attribute;
}

void console_window(int left, int top, int right, int bottom) {
  ConsoleState& c = console_state;
  // As the run-time does, a window that does not fit the screen is refused.
  if (left < 1 || top < 1 || right > c.columns || bottom > c.rows || left > right || top > bottom)
    return;
  c.win_left = left;
  c.win_top = top;
  c.win_right = right;
  c.win_bottom = bottom;
  c.cursor_x = left - 1;
  c.cursor_y = top - 1;
}

void console_clear() {
  ConsoleState& c = console_state;
  for (int row = c.win_top - 1; row < c.win_bottom; ++row)
    for (int col = c.win_left - 1; col < c.win_right; ++col) {
      c.cells[row * kStride + col * 2] = ' ';
      c.cells[row * kStride + col * 2 + 1] = c.attribute;
    }
  c.cursor_x = c.win_left - 1;
  c.cursor_y = c.win_top - 1;
  changed();
}

void console_goto(int x, int y) {
  ConsoleState& c = console_state;
  // Both the window edge and the argument are 1-based, hence two subtractions: with win_left 30, x
  // = 5 gives 30 - 1 + 5 - 1 = 33. A target outside the window leaves the cursor where it was.
  int col = c.win_left - 1 + x - 1, row = c.win_top - 1 + y - 1;
  if (col < c.win_left - 1 || col > c.win_right - 1 || row < c.win_top - 1 ||
      row > c.win_bottom - 1)
    return;
  c.cursor_x = col;
  c.cursor_y = row;
  changed();
}

int console_where_x() {
  // Undoes the sum in console_goto: cursor column 33 in a window starting at 30 gives 33 - 30 + 2
  // = 5.
  return console_state.cursor_x - console_state.win_left + 2;
}
int console_where_y() {
  return console_state.cursor_y - console_state.win_top + 2;
}

void console_set_cursor(CursorShape shape) {
  console_state.cursor = shape;
  changed();
}
CursorShape console_cursor() {
  return console_state.cursor;
}

void console_write(std::string_view text) {
  for (char ch : text) put_char(static_cast<uint8_t>(ch), true);
  changed();
}

void console_write_glyphs(std::string_view cp437) {
  for (char ch : cp437) put_glyph(static_cast<uint8_t>(ch), true);
  changed();
}

void console_write_name(std::string_view host_name) {
  console_write_glyphs(name_to_cp437(host_name));
}

void console_vprintf(const char* format, va_list args) {
  // Control characters that arrive through the arguments are obeyed like those in the format;
  // console_write_name draws them as glyphs instead.
  console_write(vformat(format, args));
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vprintf(format, args);
  va_end(args);
}

void console_tty_write_glyphs(std::string_view cp437) {
  for (char ch : cp437) put_glyph(static_cast<uint8_t>(ch), false);
  changed();
}

void console_tty_write(std::string_view text) {
  // Output to the console shows only in text mode, as the BIOS teletype
  // writes into the text page.
  for (char ch : text) put_char(static_cast<uint8_t>(ch), false);
  changed();
}

void console_bell() {
  host().bell();
}

}  // namespace platform
