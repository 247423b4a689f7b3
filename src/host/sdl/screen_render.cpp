// Rendering the text and graphics screens into window pixels.
#include "host/sdl/screen_render.h"

#include <algorithm>
#include <array>

#include "host/common/picture.h"
#include "host/headless/dump.h"

namespace host::sdl {

namespace {

// The 16 standard PC text colours.
constexpr std::array<Argb, 16> kTextColors = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

constexpr int kCellWidth = 8;
constexpr int kCursorLines = 2;  // the underline cursor's scan lines at the cell's foot

// Per glyph row byte, each of its 8 pixels as all ones (lit) or zero, so a
// row is drawn without a branch per pixel.
constexpr auto kGlyphRowMasks = [] {
  std::array<std::array<Argb, kCellWidth>, 256> masks{};
  for (size_t bits = 0; bits < 256; ++bits)
    for (size_t x = 0; x < kCellWidth; ++x) masks[bits][x] = (bits & (0x80u >> x)) ? ~Argb{0} : 0;
  return masks;
}();

}  // namespace

Argb text_color(int index) {
  return kTextColors[static_cast<size_t>(index & 15)];
}

ScalePlan plan_scaling(int window_w, int window_h, const platform::ScreenView& view, int max_side) {
  ScalePlan plan;
  plan.place = place_picture(window_w, window_h, view);
  int pw = 0, ph = 0;
  picture_size(view, &pw, &ph);
  if (pw <= 0 || ph <= 0) return plan;
  // The smallest whole multiple that covers the place: the linear step then
  // only ever shrinks, by less than half, and blends at most one window
  // pixel at each edge. (The largest multiple that fits would leave a plain
  // linear enlargement below twice the size, soft at 960 x 720.)
  plan.multiple_x = std::max(1, (plan.place.w + pw - 1) / pw);
  plan.multiple_y = std::max(1, (plan.place.h + ph - 1) / ph);
  if (max_side > 0) {
    plan.multiple_x = std::max(1, std::min(plan.multiple_x, max_side / pw));
    plan.multiple_y = std::max(1, std::min(plan.multiple_y, max_side / ph));
  }
  return plan;
}

void default_window_size(int desktop_w, int desktop_h, int* width, int* height) {
  constexpr int kBaseW = 640, kBaseH = 480;
  int k = std::min(desktop_w * 3 / 4 / kBaseW, desktop_h * 3 / 4 / kBaseH);
  k = std::max(k, 1);
  *width = kBaseW * k;
  *height = kBaseH * k;
}

Argb border_color(const platform::ScreenView& view) {
  if (!view.graphics) return text_color(view.overscan & 15);
  if (!view.dac) return kTextColors[0];
  const uint8_t* c = view.dac + size_t{view.overscan} * 3;
  return 0xFF000000u | uint32_t{dac_to_8bit(c[0])} << 16 | uint32_t{dac_to_8bit(c[1])} << 8 |
         dac_to_8bit(c[2]);
}

void cell_at(const Placement& picture, const platform::ScreenView& view, int x, int y, int* column,
             int* row) {
  int columns = std::max(view.columns, 1), rows = std::max(view.rows, 1);
  int c = picture.w > 0 ? static_cast<int>(int64_t{x - picture.x} * columns / picture.w) : 0;
  int r = picture.h > 0 ? static_cast<int>(int64_t{y - picture.y} * rows / picture.h) : 0;
  *column = std::clamp(c, 0, columns - 1);
  *row = std::clamp(r, 0, rows - 1);
}

BlinkPhase blink_phase(int64_t wall_ms) {
  constexpr int64_t kHalfPeriodMs = 267;  // half the cursor's blink period
  BlinkPhase phase;
  phase.text_on = (wall_ms / (2 * kHalfPeriodMs)) % 2 == 0;
  phase.cursor_on = (wall_ms / kHalfPeriodMs) % 2 == 0;
  return phase;
}

bool text_blinks(const platform::ScreenView& view) {
  if (view.cursor_visible) return true;
  for (int row = 0; row < view.rows; ++row)
    for (int col = 0; col < view.columns; ++col)
      if (view.cells[(row * 80 + col) * 2 + 1] & 0x80) return true;
  return false;
}

void render_text(const platform::ScreenView& view, const Cp437Font& font, BlinkPhase blink,
                 std::vector<Argb>& out) {
  int width = 0, height = 0;
  picture_size(view, &width, &height);
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kTextColors[0]);
  const int cell_h = view.cell_height;
  for (int row = 0; row < view.rows; ++row) {
    for (int col = 0; col < view.columns; ++col) {
      const uint8_t* cell = view.cells + (row * 80 + col) * 2;
      uint8_t ch = cell[0], attr = cell[1];
      // The mouse driver's text cursor inverts the colours of its cell.
      if (view.mouse_visible && col == view.mouse_column && row == view.mouse_row) attr ^= 0x77;
      Argb fg = kTextColors[attr & 15], bg = kTextColors[(attr >> 4) & 7];
      bool hidden = (attr & 0x80) && !blink.text_on;
      const std::vector<uint8_t>* glyph = font.empty() ? nullptr : &font.glyphs[ch];
      for (int y = 0; y < cell_h; ++y) {
        uint8_t bits = glyph && y < font.height && !hidden ? (*glyph)[static_cast<size_t>(y)] : 0;
        if (view.cursor_visible && blink.cursor_on && col == view.cursor_column &&
            row == view.cursor_row && y >= cell_h - kCursorLines)
          bits = 0xFF;
        Argb* line = out.data() +
                     static_cast<size_t>(row * cell_h + y) * static_cast<size_t>(width) +
                     static_cast<size_t>(col * kCellWidth);
        const std::array<Argb, kCellWidth>& lit = kGlyphRowMasks[bits];
        for (int x = 0; x < kCellWidth; ++x) line[x] = bg ^ ((fg ^ bg) & lit[size_t(x)]);
      }
    }
  }
}

void render_graphics(const platform::ScreenView& view, std::vector<Argb>& out) {
  const size_t count = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
  out.resize(count);
  if (!view.pixels || !view.dac) return;
  std::array<Argb, 256> colors;
  for (size_t i = 0; i < 256; ++i)
    colors[i] = 0xFF000000u | uint32_t{dac_to_8bit(view.dac[i * 3])} << 16 |
                uint32_t{dac_to_8bit(view.dac[i * 3 + 1])} << 8 | dac_to_8bit(view.dac[i * 3 + 2]);
  for (size_t i = 0; i < count; ++i) out[i] = colors[view.pixels[i]];
}

std::string plain_text(const platform::ScreenView& view) {
  std::string all = text_dump(view), out, pending;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Empty rows are kept only when text follows them.
    if (line.empty()) {
      pending += '\n';
    } else {
      out += pending + line + '\n';
      pending.clear();
    }
    start = end + 1;
  }
  return out;
}

}  // namespace host::sdl
