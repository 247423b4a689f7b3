#pragma once
// The text console: the cell grid at B800h (B000h in mode 7) and the console
// operations of a DOS C run-time: window, cursor, attribute, clear and
// formatted writes at the cursor with scrolling.

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kTextColumns = 80;  // the row stride in cells
inline constexpr int kMaxTextRows = 50;
inline constexpr int kTextBytes = kTextColumns * kMaxTextRows * 2;

enum class CursorShape { hidden, underline };

struct ConsoleState {
  std::array<uint8_t, kTextBytes> cells{};  // character, attribute per cell
  int mode = 3;                             // text mode in force: 1, 3, 7 or 64
  int columns = 80;                         // columns of the mode
  int rows = 25;                            // rows of the mode
  // Window, 1-based inclusive screen corners.
  int win_left = 1, win_top = 1, win_right = 80, win_bottom = 25;
  int cursor_x = 0, cursor_y = 0;  // 0-based screen cell of the cursor
  uint8_t attribute = 0x07;        // current attribute of console writes
  CursorShape cursor = CursorShape::underline;
};
extern ConsoleState console_state;

void console_reset();

// Switches to text mode 1, 3, 7 or 64 (other values give 3): clears the
// screen, resets the window to the full screen and homes the cursor.
void console_set_mode(int mode);
int console_mode();
int console_rows();
int console_columns();
uint16_t console_segment();  // B000h in mode 7, else B800h

// The cell grid.
uint8_t* console_cells();
void console_put_cell(int column, int row, uint8_t attribute, uint8_t character);
uint8_t console_char_at(int column, int row);
uint8_t console_attr_at(int column, int row);

// Console operations (1-based coordinates within the window).
void console_set_attribute(uint8_t attribute);
void console_window(int left, int top, int right, int bottom);
void console_clear();             // the window, to blanks in the current attribute
void console_goto(int x, int y);  // 1-based within the window
int console_where_x();            // 1-based within the window
int console_where_y();
void console_set_cursor(CursorShape shape);
CursorShape console_cursor();
// Writes at the cursor in the current attribute: "\n" moves down a row,
// "\r" to the window's left edge, "\a" sounds the bell, "\b" steps back;
// the window scrolls at its bottom.
void console_write(std::string_view text);
// Writes code page 437 bytes at the cursor as glyphs only: no byte of them
// moves the cursor, rings or clears (a name's BEL shows as its bullet).
void console_write_glyphs(std::string_view cp437);
// A file or directory name, as console_write_glyphs shows it.
void console_write_name(std::string_view host_name);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_vprintf(const char* format, va_list args);
// DOS standard output and error: as a teletype, "\n" is a new line (carriage
// return and line feed); characters keep the attribute of their cell.
void console_tty_write(std::string_view text);
// The same for glyphs only, as console_write_glyphs.
void console_tty_write_glyphs(std::string_view cp437);
void console_bell();

}  // namespace platform
