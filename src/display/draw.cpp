// Pixel-row output: the linear routines of the 320 x 200 mode and the banked
// routines of the VESA modes, with the row resampler they share.
#include "display/draw.h"

#include <algorithm>
#include <cstring>

#include "display/display.h"
#include "platform/video.h"

namespace display {

namespace {

constexpr uint32_t kBankBytes = 0x10000;
constexpr uint32_t kLinearClearBytes = 64000;  // the 320 x 200 picture

// Linear byte offset of (x, y) at the line pitch screenWidth, all taken as
// unsigned 16-bit: the carry of x into the bank is part of the sum.
uint32_t linear_offset(int16_t x, int16_t y) {
  auto pitch = static_cast<uint16_t>(displayState.screenWidth);
  return uint32_t{static_cast<uint16_t>(y)} * pitch + static_cast<uint16_t>(x);
}

// How many of `n` bytes from linear offset `start` lie inside the picture.
uint32_t visible_bytes(uint32_t start, uint32_t n) {
  int w = displayState.screenWidth, h = displayState.screenHeight;
  uint32_t end = w > 0 && h > 0 ? static_cast<uint32_t>(w) * static_cast<uint32_t>(h) : 0;
  if (start >= end) return 0;
  return std::min(n, end - start);
}

// Selects the bank of a linear offset when it is not the current one, and
// gives the offset within the window.
uint32_t select_bank_for(uint32_t offset) {
  auto bank = static_cast<uint8_t>((offset >> 16) & 0xFF);
  if (bank != displayState.currentBank) set_bank(bank);
  return offset & 0xFFFF;
}

// Writes `n` resampled bytes at window offset `at`, starting with the
// accumulator `a`; returns the accumulator after them.
uint32_t resample_into(uint8_t* out, uint32_t n, const uint8_t* pixels, uint32_t a, uint32_t step) {
  auto next = [&] {
    uint32_t v = pixels[static_cast<uint16_t>(a >> 8)];
    a += step;
    return v;
  };
  uint32_t i = 0;
  // Four pixels gathered, one 32-bit store.
  for (; i + 4 <= n; i += 4) {
    uint32_t p0 = next(), p1 = next(), p2 = next(), p3 = next();
    uint32_t word = p0 | p1 << 8 | p2 << 16 | p3 << 24;
    std::memcpy(out + i, &word, 4);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(next());
  return a;
}

}  // namespace

void set_bank(uint8_t bank) {
  displayState.currentBank = bank;
  auto position = static_cast<uint16_t>(bank * displayState.activeBankFactor);
  platform::vesa_window_control(0, 0, position);
}

uint32_t resample_step(uint16_t source_count, uint16_t dest_count) {
  uint32_t q = source_count / dest_count;
  uint32_t r = source_count % dest_count;
  uint32_t f = (r * 65536u + r) / dest_count;
  return q * 256u + (f >> 8);
}

// ---- Linear set (row 0) ----------------------------------------------------

void clear_screen_linear(int16_t color) {
  std::memset(platform::video_window(), color & 0xFF, kLinearClearBytes);
  platform::video_touched();
  platform::bios_set_overscan(0);
}

void put_pixel_linear(int16_t x, int16_t y, int16_t color) {
  uint32_t offset = uint32_t{static_cast<uint16_t>(y)} * 320u + static_cast<uint16_t>(x);
  if (visible_bytes(offset, 1) == 0) return;
  platform::video_window()[offset] = static_cast<uint8_t>(color & 0xFF);
  platform::video_touched();
}

void draw_row_linear(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) {
  uint32_t start = linear_offset(x, y);
  uint32_t n = visible_bytes(start, static_cast<uint16_t>(count) & ~3u);
  if (n == 0) return;
  // The picture lies inside the window; a row cut at its end stops there.
  n = std::min(n, kBankBytes - (start & 0xFFFF));
  std::memcpy(platform::video_window() + (start & 0xFFFF), pixels, n);
  platform::video_touched();
}

void draw_scaled_row_linear(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                            const uint8_t* pixels) {
  auto source = static_cast<uint16_t>(sourceCount), dest = static_cast<uint16_t>(destCount);
  if (source == 0 || dest == 0) return;  // nothing to resample from or to
  uint32_t start = linear_offset(x, y);
  uint32_t n = visible_bytes(start, dest);
  if (n == 0) return;
  n = std::min(n, kBankBytes - (start & 0xFFFF));
  resample_into(platform::video_window() + (start & 0xFFFF), n, pixels, 0,
                resample_step(source, dest));
  platform::video_touched();
}

// ---- Banked set (rows 1 to 5) ----------------------------------------------

void clear_screen_banked(int16_t color) {
  set_bank(0);
  int width = static_cast<uint16_t>(displayState.screenWidth);
  int height = static_cast<uint16_t>(displayState.screenHeight);
  if (width > 0) {
    int per_bank = 65535 / width;
    int banks = per_bank > 0 ? height / per_bank : 256;
    if (65535 % width != 0) ++banks;
    banks = std::min(banks, 256);
    for (int b = banks - 1; b >= 0; --b) {
      if (b != displayState.currentBank) set_bank(static_cast<uint8_t>(b));
      std::memset(platform::video_window(), color & 0xFF, kBankBytes);
    }
    platform::video_touched();
  }
  platform::bios_set_overscan(0);
}

void put_pixel_banked(int16_t x, int16_t y, int16_t color) {
  uint32_t offset = linear_offset(x, y);
  if (visible_bytes(offset, 1) == 0) return;
  uint32_t at = select_bank_for(offset);
  platform::video_window()[at] = static_cast<uint8_t>(color & 0xFF);
  platform::video_touched();
}

void draw_row_banked(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) {
  uint32_t start = linear_offset(x, y);
  uint32_t n = visible_bytes(start, static_cast<uint16_t>(count) & ~3u);
  if (n == 0) return;
  uint32_t at = select_bank_for(start);
  if (at + n <= kBankBytes) {
    std::memcpy(platform::video_window() + at, pixels, n);
  } else {
    // The row crosses into the next bank exactly where the window wraps.
    uint32_t first = kBankBytes - at;
    std::memcpy(platform::video_window() + at, pixels, first);
    set_bank(static_cast<uint8_t>(displayState.currentBank + 1));
    std::memcpy(platform::video_window(), pixels + first, n - first);
  }
  platform::video_touched();
}

void draw_scaled_row_banked(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                            const uint8_t* pixels) {
  auto source = static_cast<uint16_t>(sourceCount), dest = static_cast<uint16_t>(destCount);
  if (source == 0 || dest == 0) return;
  uint32_t step = resample_step(source, dest);
  uint32_t start = linear_offset(x, y);
  uint32_t n = visible_bytes(start, dest);
  if (n == 0) return;
  uint32_t at = select_bank_for(start);
  if (at + n <= kBankBytes) {
    resample_into(platform::video_window() + at, n, pixels, 0, step);
  } else {
    // The source position runs on unchanged across the bank boundary.
    uint32_t first = kBankBytes - at;
    uint32_t a = resample_into(platform::video_window() + at, first, pixels, 0, step);
    set_bank(static_cast<uint8_t>(displayState.currentBank + 1));
    resample_into(platform::video_window(), n - first, pixels, a, step);
  }
  platform::video_touched();
}

void install_linear_ops() {
  displayOps.clearScreen = clear_screen_linear;
  displayOps.putPixel = put_pixel_linear;
  displayOps.drawRow = draw_row_linear;
  displayOps.drawScaledRow = draw_scaled_row_linear;
}

void install_banked_ops() {
  displayOps.clearScreen = clear_screen_banked;
  displayOps.putPixel = put_pixel_banked;
  displayOps.drawRow = draw_row_banked;
  displayOps.drawScaledRow = draw_scaled_row_banked;
}

}  // namespace display
