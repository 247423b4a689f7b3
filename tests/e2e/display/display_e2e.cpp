// Reading graphics dumps back for the display's end-to-end tests.
#include "display_e2e.h"

#include <png.h>

#include <cstdio>

#include "support/png_read.h"

namespace display_e2e {

// Entry 1 is read from bytes 3 to 5. An index beyond the palette gives 0xFFFFFFFF, which no real
// 0xRRGGBB colour can equal.
uint32_t Screen::color(int index) const {
  size_t i = static_cast<size_t>(index) * 3;
  if (i + 2 >= palette.size()) return 0xFFFFFFFF;
  return uint32_t{palette[i]} << 16 | uint32_t{palette[i + 1]} << 8 | palette[i + 2];
}

// For example (255, 128, 0) gives 0xFF8200: 128 becomes 32 in 6 bits, and comes back as 130.
uint32_t dac_color(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{at_dac(r)} << 16 | uint32_t{at_dac(g)} << 8 | at_dac(b);
}

// On failure *screen is left as it was.
bool read_screen(const std::string& path, Screen* screen) {
  skimmo_test::Png png;
  if (!skimmo_test::read_png(path, &png) || !png.indexed()) return false;
  screen->width = png.width;
  screen->height = png.height;
  screen->pixels = std::move(png.indices);
  screen->palette = std::move(png.palette);
  return true;
}

// Dumps that cannot be read are dropped, so the result may be shorter than the run's list of
// graphics dumps.
std::vector<Screen> graphics_screens(const skimmo_test::RunResult& run) {
  std::vector<Screen> out;
  for (const skimmo_test::Dump& d : run.dumps) {
    if (!d.graphics) continue;
    Screen s;
    if (read_screen(d.png, &s)) out.push_back(std::move(s));
  }
  return out;
}

// `colors` must be 1 to 256 for the indices to fit a byte. With 16 colours, x = 2 and y = 1 give
// 27 mod 16 = 11.
Indexed pattern(int width, int height, int colors) {
  Indexed img{width, height,
              std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img.pixels[static_cast<size_t>(y * width + x)] =
          static_cast<uint8_t>((x * 7 + y * 13) % colors);
  return img;
}

std::string bytes_to_string(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace display_e2e
