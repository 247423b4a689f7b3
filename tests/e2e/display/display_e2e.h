#pragma once
// Helpers of the display's end-to-end tests: the graphics dumps read back,
// and the images the tests show.

#include <cstdint>
#include <string>
#include <vector>

#include "support/runner.h"

namespace display_e2e {

// An 8-bit indexed PNG of a graphics dump: palette indices and the palette.
struct Screen {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // width * height indices
  std::vector<uint8_t> palette;  // 8-bit red, green, blue per entry
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  // Palette entry `index` as 0xRRGGBB.
  uint32_t color(int index) const;
};
// Reads a dump PNG; false when it is not an 8-bit indexed PNG.
bool read_screen(const std::string& path, Screen* screen);
// The graphics dumps of a run, in order.
std::vector<Screen> graphics_screens(const skimmo_test::RunResult& run);

// A palette entry as the DAC shows it: 8 bits to 6 and back.
inline uint8_t at_dac(uint8_t v) {
  uint8_t six = static_cast<uint8_t>(v >> 2);
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}
uint32_t dac_color(uint8_t r, uint8_t g, uint8_t b);

// An image of indices, top row first.
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};
// A pattern that tells rows and columns apart: (x * 7 + y * 13) mod `colors`.
Indexed pattern(int width, int height, int colors);

// A directory holding the files of a run, written by the test.
std::string bytes_to_string(const std::vector<uint8_t>& bytes);

}  // namespace display_e2e
