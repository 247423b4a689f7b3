// Reading graphics dumps back for the display's end-to-end tests.
#include "display_e2e.h"

#include <png.h>

#include <cstdio>

namespace display_e2e {

uint32_t Screen::color(int index) const {
  size_t i = static_cast<size_t>(index) * 3;
  if (i + 2 >= palette.size()) return 0xFFFFFFFF;
  return uint32_t{palette[i]} << 16 | uint32_t{palette[i + 1]} << 8 | palette[i + 2];
}

uint32_t dac_color(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{at_dac(r)} << 16 | uint32_t{at_dac(g)} << 8 | at_dac(b);
}

bool read_screen(const std::string& path, Screen* screen) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!p || !info || setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(p, f);
  png_read_info(p, info);
  bool ok =
      png_get_color_type(p, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(p, info) == 8;
  if (ok) {
    screen->width = static_cast<int>(png_get_image_width(p, info));
    screen->height = static_cast<int>(png_get_image_height(p, info));
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(p, info, &colors, &count);
    screen->palette.clear();
    for (int i = 0; i < count; ++i) {
      screen->palette.push_back(colors[i].red);
      screen->palette.push_back(colors[i].green);
      screen->palette.push_back(colors[i].blue);
    }
    screen->pixels.assign(static_cast<size_t>(screen->width) * static_cast<size_t>(screen->height),
                          0);
    std::vector<png_bytep> rows(static_cast<size_t>(screen->height));
    for (int y = 0; y < screen->height; ++y)
      rows[static_cast<size_t>(y)] =
          screen->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(screen->width);
    png_read_image(p, rows.data());
  }
  png_destroy_read_struct(&p, &info, nullptr);
  std::fclose(f);
  return ok;
}

std::vector<Screen> graphics_screens(const skimmo_test::RunResult& run) {
  std::vector<Screen> out;
  for (const skimmo_test::Dump& d : run.dumps) {
    if (!d.graphics) continue;
    Screen s;
    if (read_screen(d.png, &s)) out.push_back(std::move(s));
  }
  return out;
}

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
