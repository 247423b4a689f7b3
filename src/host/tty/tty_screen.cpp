// Text cells to terminal output.
#include "host/tty/tty_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"

namespace host::tty {

namespace {

// The ANSI colour number of each PC colour 0 to 7 (PC: blue is 1, red 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The 16 PC text colours as red, green, blue.
constexpr uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void append_glyph(std::string& out, uint8_t character) {
  // Every glyph is a printable character: nothing of a cell reaches the
  // terminal as a control byte.
  platform::append_utf8(out, platform::cp437_to_unicode(character));
}

// Columns and rows count from 0 here and from 1 in the terminal's sequence, which takes the row
// first: column 0, row 0 goes out as 1;1.
void move_to(std::string& out, int column, int row) {
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
  out += text;
}

}  // namespace

// Finds the closest cube colour and the closest grey, then keeps the one with the smaller squared
// distance; a tie goes to the cube. For 0x555555 the cube offers 95, 95, 95 (index 59, distance
// 300) and the ramp 88 (distance 27), so the answer is 232 + 8 = 240.
int nearest_xterm256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  auto distance = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  const int lr = level(r), lg = level(g), lb = level(b);
  const int cube = 16 + 36 * lr + 6 * lg + lb;
  const int cube_distance = distance(kLevels[lr], kLevels[lg], kLevels[lb]);
  // The grey ramp: 8, 18, ..., 238.
  int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  // The + 5 in the step rounds to the nearest: an average of 85 gives 82 / 10 = 8. White would
  // give 25 and is held to 23, the ramp's last step.
  const int grey = 8 + 10 * grey_step;
  return distance(grey, grey, grey) < cube_distance ? 232 + grey_step : cube;
}

int nearest_pc16(uint32_t rgb) {
  int best = 0, best_distance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = static_cast<int>((kPcRgb[i] >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF);
    int dg = static_cast<int>((kPcRgb[i] >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF);
    int db = static_cast<int>(kPcRgb[i] & 0xFF) - static_cast<int>(rgb & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    // Only a strictly smaller distance replaces the best, so the lower index wins a tie.
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

// Each piece starts with a semicolon and has no final m: it must follow an open sequence with a
// parameter in it, as attribute_sgr begins.
void append_color(std::string& out, bool background, uint32_t rgb, ColorDepth depth) {
  char text[32];
  switch (depth) {
    case ColorDepth::truecolor:
      std::snprintf(text, sizeof text, ";%d;2;%u;%u;%u", background ? 48 : 38, (rgb >> 16) & 0xFF,
                    (rgb >> 8) & 0xFF, rgb & 0xFF);
      break;
    case ColorDepth::xterm256:
      std::snprintf(text, sizeof text, ";%d;5;%d", background ? 48 : 38, nearest_xterm256(rgb));
      break;
    case ColorDepth::pc16: {
      const int pc = nearest_pc16(rgb);
      // Bit 3 of the PC colour picks the bright range. 0xFF5555 is PC colour 12, so as a
      // foreground it becomes 90 + 1 = 91, as a background 101.
      const int base = background ? (pc & 8 ? 100 : 40) : (pc & 8 ? 90 : 30);
      std::snprintf(text, sizeof text, ";%d", base + kAnsiOfPc[pc & 7]);
      break;
    }
  }
  out += text;
}

// The leading 0 resets everything, so the blink of an earlier attribute does not linger. With 16
// colours, 0x1F gives the parameters 0;97;44.
std::string attribute_sgr(uint8_t attribute, ColorDepth depth) {
  // Bit 7 is blink and not part of the background, which therefore stays within the eight dark
  // colours.
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  std::string out = "\x1b[0";
  if (depth == ColorDepth::pc16) {
    // The PC colours are the terminal's own 16.
    out += ';' + std::to_string((fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
    out += ';' + std::to_string(40 + kAnsiOfPc[bg]);
  } else {
    append_color(out, false, kPcRgb[fg], depth);
    append_color(out, true, kPcRgb[bg], depth);
  }
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

// An odd margin leaves its extra cell on the right or below: 80 x 25 in 100 x 30 gets left 10 and
// top 2, with three rows under it. A smaller terminal gets 0.
TextFrame centre_text(int screen_columns, int screen_rows, int columns, int rows) {
  TextFrame frame;
  frame.columns = columns;
  frame.rows = rows;
  frame.left = std::max((columns - screen_columns) / 2, 0);
  frame.top = std::max((rows - screen_rows) / 2, 0);
  return frame;
}

void render_text(const platform::ScreenView& view, ColorDepth depth, ShownText& shown,
                 std::string& out, int first_row, int shown_rows, const TextFrame& frame) {
  const int columns = view.columns;
  // Both values are brought into range before any cell is read, so the rows copied lie within the
  // view; showing all rows forces `first_row` to 0.
  if (shown_rows < 0 || shown_rows > view.rows) shown_rows = view.rows;
  first_row = std::clamp(first_row, 0, view.rows - shown_rows);
  const int rows = shown_rows;
  const size_t size = static_cast<size_t>(columns) * rows * 2;
  std::vector<uint8_t> next(size);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      // With 25 screen rows, 24 shown, `first_row` 0 and `pin_last`, view rows 0 to 22 show the
      // same screen rows and view row 23 shows screen row 24; screen row 23 is hidden.
      const int source = frame.pin_last && row == rows - 1 ? view.rows - 1 : row + first_row;
      // The view's cells lie 80 to a row whatever its column count, while the copy is packed to
      // `columns`. The two offsets must not be swapped.
      size_t from = (static_cast<size_t>(source) * 80 + column) * 2;
      size_t to = (static_cast<size_t>(row) * columns + column) * 2;
      next[to] = view.cells[from];
      next[to + 1] = view.cells[from + 1];
    }
  // A screen row's row in the view, -1 (or past the view) when not shown.
  auto in_view = [&](int screen_row) {
    if (frame.pin_last && screen_row == view.rows - 1) return rows - 1;
    const int row = screen_row - first_row;
    return frame.pin_last && row >= rows - 1 ? -1 : row;
  };
  const int mouse_row = in_view(view.mouse_row), cursor_row = in_view(view.cursor_row);
  // The flip swaps the colour bits but keeps brightness and blink: 0x07 becomes 0x70. It is made
  // in `next` before the comparison, so when the mouse moves on, its old cell differs and is
  // redrawn.
  if (view.mouse_visible && view.mouse_column >= 0 && view.mouse_column < columns &&
      mouse_row >= 0 && mouse_row < rows)
    next[(static_cast<size_t>(mouse_row) * columns + view.mouse_column) * 2 + 1] ^= 0x77;

  const int terminal_columns = std::max(frame.columns, frame.left + columns);
  const int terminal_rows = std::max(frame.rows, frame.top + rows);
  // The old cells can only be compared position by position while the layout is the same. Passing
  // this test also means `shown.cells` has the size the loop below indexes.
  if (!shown.valid || shown.columns != columns || shown.rows != rows ||
      shown.first_row != first_row || shown.pin_last != frame.pin_last ||
      shown.left != frame.left || shown.top != frame.top ||
      shown.terminal_columns != terminal_columns || shown.terminal_rows != terminal_rows) {
    out += "\x1b[0m\x1b[2J";
    shown.valid = false;
    shown.attribute = -1;
    // The border around the screen: blanks in colour 0, never the
    // terminal's own background.
    if (terminal_columns > columns || terminal_rows > rows) {
      // The attribute is recorded as sent, so the first cell with another one switches the colours
      // away from the border's.
      out += attribute_sgr(0x00, depth);
      shown.attribute = 0x00;
      for (int row = 0; row < terminal_rows; ++row) {
        const bool inside = row >= frame.top && row < frame.top + rows;
        if (!inside) {
          move_to(out, 0, row);
          out.append(static_cast<size_t>(terminal_columns), ' ');
          continue;
        }
        if (frame.left > 0) {
          move_to(out, 0, row);
          out.append(static_cast<size_t>(frame.left), ' ');
        }
        if (terminal_columns > frame.left + columns) {
          move_to(out, frame.left + columns, row);
          out.append(static_cast<size_t>(terminal_columns - frame.left - columns), ' ');
        }
      }
    }
  }
  // These are counted in screen cells, without the frame's margins.
  int at_column = -1, at_row = -1;  // where the terminal's cursor is, -1 unknown
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      size_t i = (static_cast<size_t>(row) * columns + column) * 2;
      if (shown.valid && shown.cells[i] == next[i] && shown.cells[i + 1] == next[i + 1]) continue;
      // Neighbouring changed cells go out as one run, since each glyph moves the cursor on by one.
      // A new row gets its own move, so nothing depends on the terminal wrapping lines.
      if (at_column != column || at_row != row) move_to(out, column + frame.left, row + frame.top);
      if (shown.attribute != next[i + 1]) {
        out += attribute_sgr(next[i + 1], depth);
        shown.attribute = next[i + 1];
      }
      append_glyph(out, next[i]);
      at_column = column + 1;
      at_row = row;
    }
  // The record is replaced only after the loop, which still reads the old cells.
  shown.cells = std::move(next);
  shown.columns = columns;
  shown.rows = rows;
  shown.first_row = first_row;
  shown.pin_last = frame.pin_last;
  shown.left = frame.left;
  shown.top = frame.top;
  shown.terminal_columns = terminal_columns;
  shown.terminal_rows = terminal_rows;
  shown.valid = true;
  // The cursor is placed last because writing cells moves it. This part is sent on each call, even
  // when no cell changed.
  if (view.cursor_visible && view.cursor_column >= 0 && view.cursor_column < columns &&
      cursor_row >= 0 && cursor_row < rows) {
    move_to(out, view.cursor_column + frame.left, cursor_row + frame.top);
    out += "\x1b[3 q\x1b[?25h";  // a blinking underline, as the PC's cursor
  } else {
    out += "\x1b[?25l";
  }
}

// The cursor is brought in after the changed rows, so it wins when both do not fit. With 25 rows
// in 20, `top` 0, row 22 changed and the cursor on row 1, `top` goes to 3 and then back to 1.
int follow_rows(int top, int screen_rows, int terminal_rows, int changed_first, int changed_last,
                int cursor_row) {
  if (terminal_rows >= screen_rows) return 0;
  const int last_top = screen_rows - terminal_rows;
  top = std::clamp(top, 0, last_top);
  auto bring_in = [&](int first, int last) {
    // Scroll as little as shows the rows, when they fit at all.
    if (last - first + 1 > terminal_rows) return;
    if (first < top) top = first;
    if (last >= top + terminal_rows) top = last - terminal_rows + 1;
  };
  if (changed_first >= 0) bring_in(changed_first, changed_last);
  if (cursor_row >= 0) bring_in(cursor_row, cursor_row);
  return std::clamp(top, 0, last_top);
}

// This overwrites the terminal without touching any ShownText; `valid` must be false before the
// next render_text, or unchanged cells would be skipped. The text starts with a colour reset, a
// hidden cursor and a clear.
std::string too_small_message(int need_columns, int need_rows, int have_columns, int have_rows) {
  char text[160];
  std::snprintf(text, sizeof text,
                "\x1b[0m\x1b[?25l\x1b[2J\x1b[HSKIMMO needs a terminal of at least %d x %d;\r\n"
                "this one is %d x %d. Make it larger to go on.",
                need_columns, need_rows, have_columns, have_rows);
  return text;
}

// Blank rows between lines of text stay as empty lines; only those at the bottom are dropped.
std::string plain_text(const platform::ScreenView& view) {
  std::vector<std::string> lines;
  for (int row = 0; row < view.rows; ++row) {
    std::string line;
    size_t kept = 0;
    for (int column = 0; column < view.columns; ++column) {
      uint8_t character = view.cells[(static_cast<size_t>(row) * 80 + column) * 2];
      append_glyph(line, character);
      // `kept` counts bytes, not columns, as a glyph can take several bytes in UTF-8. Character 0
      // counts as blank, like a space.
      if (character != ' ' && character != 0) kept = line.size();
    }
    line.resize(kept);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  // Each line ends in a newline, the last one too; a blank screen gives an empty string.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace host::tty
