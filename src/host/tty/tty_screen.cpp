// Text cells to terminal output.
#include "host/tty/tty_screen.h"

#include <cstdio>

#include "platform/cp437.h"

namespace host::tty {

namespace {

// The ANSI colour number of each PC colour 0 to 7 (PC: blue is 1, red 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The 16 PC text colours as red, green, blue.
constexpr uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void append_rgb(std::string& out, int layer, uint32_t rgb) {
  char text[32];
  std::snprintf(text, sizeof text, ";%d;2;%u;%u;%u", layer, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                rgb & 0xFF);
  out += text;
}

void append_glyph(std::string& out, uint8_t character) {
  // Every glyph is a printable character: nothing of a cell reaches the
  // terminal as a control byte.
  platform::append_utf8(out, platform::cp437_to_unicode(character));
}

void move_to(std::string& out, int column, int row) {
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
  out += text;
}

}  // namespace

std::string attribute_sgr(uint8_t attribute, bool truecolor) {
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  std::string out = "\x1b[0";
  if (truecolor) {
    append_rgb(out, 38, kPcRgb[fg]);
    append_rgb(out, 48, kPcRgb[bg]);
  } else {
    out += ';' + std::to_string((fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
    out += ';' + std::to_string(40 + kAnsiOfPc[bg]);
  }
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

void render_text(const platform::ScreenView& view, bool truecolor, ShownText& shown,
                 std::string& out) {
  const int columns = view.columns, rows = view.rows;
  const size_t size = static_cast<size_t>(columns) * rows * 2;
  std::vector<uint8_t> next(size);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      size_t from = (static_cast<size_t>(row) * 80 + column) * 2;
      size_t to = (static_cast<size_t>(row) * columns + column) * 2;
      next[to] = view.cells[from];
      next[to + 1] = view.cells[from + 1];
    }
  if (view.mouse_visible && view.mouse_column >= 0 && view.mouse_column < columns &&
      view.mouse_row >= 0 && view.mouse_row < rows)
    next[(static_cast<size_t>(view.mouse_row) * columns + view.mouse_column) * 2 + 1] ^= 0x77;

  if (!shown.valid || shown.columns != columns || shown.rows != rows) {
    out += "\x1b[0m\x1b[2J";
    shown.valid = false;
    shown.attribute = -1;
  }
  int at_column = -1, at_row = -1;  // where the terminal's cursor is, -1 unknown
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      size_t i = (static_cast<size_t>(row) * columns + column) * 2;
      if (shown.valid && shown.cells[i] == next[i] && shown.cells[i + 1] == next[i + 1]) continue;
      if (at_column != column || at_row != row) move_to(out, column, row);
      if (shown.attribute != next[i + 1]) {
        out += attribute_sgr(next[i + 1], truecolor);
        shown.attribute = next[i + 1];
      }
      append_glyph(out, next[i]);
      at_column = column + 1;
      at_row = row;
    }
  shown.cells = std::move(next);
  shown.columns = columns;
  shown.rows = rows;
  shown.valid = true;
  if (view.cursor_visible && view.cursor_column >= 0 && view.cursor_column < columns &&
      view.cursor_row >= 0 && view.cursor_row < rows) {
    move_to(out, view.cursor_column, view.cursor_row);
    out += "\x1b[3 q\x1b[?25h";  // a blinking underline, as the PC's cursor
  } else {
    out += "\x1b[?25l";
  }
}

std::string too_small_message(int need_columns, int need_rows, int have_columns, int have_rows) {
  char text[160];
  std::snprintf(text, sizeof text,
                "\x1b[0m\x1b[?25l\x1b[2J\x1b[HSKIMMO needs a terminal of at least %d x %d;\r\n"
                "this one is %d x %d. Make it larger to go on.",
                need_columns, need_rows, have_columns, have_rows);
  return text;
}

std::string plain_text(const platform::ScreenView& view) {
  std::vector<std::string> lines;
  for (int row = 0; row < view.rows; ++row) {
    std::string line;
    size_t kept = 0;
    for (int column = 0; column < view.columns; ++column) {
      uint8_t character = view.cells[(static_cast<size_t>(row) * 80 + column) * 2];
      append_glyph(line, character);
      if (character != ' ' && character != 0) kept = line.size();
    }
    line.resize(kept);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace host::tty
