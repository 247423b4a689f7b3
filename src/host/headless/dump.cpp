// Writing screen dumps for tests and scripts.
#include "host/headless/dump.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "host/common/picture.h"
#include "platform/cp437.h"

namespace host {

namespace {

// Turns a screen view into dump files. write_dump picks the form by view.graphics: pixels and the
// widened DAC palette go to write_indexed_png, while a text screen passes through text_dump and
// attr_dump to write_file. Both file writers open in binary mode, replace an existing file, and
// return false on failure, which can leave a partial file behind.
bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

std::string text_dump(const platform::ScreenView& view) {
  std::string out;
  for (int row = 0; row < view.rows; ++row) {
    for (int col = 0; col < view.columns; ++col)
      platform::append_utf8(out, platform::cp437_to_unicode(view.cells[(row * 80 + col) * 2]));
    out += '\n';
  }
  return out;
}

std::string attr_dump(const platform::ScreenView& view) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 0; row < view.rows; ++row) {
    for (int col = 0; col < view.columns; ++col) {
      // A cell is a character byte followed by its attribute, and rows lie 80 cells apart whatever
      // view.columns is: row 1, column 2 has its attribute at byte 165.
      uint8_t a = view.cells[(row * 80 + col) * 2 + 1];
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t* palette_rgb8, int palette_entries) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in a later png call also
  // ends in this branch, which frees the structs and closes the file.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colors(static_cast<size_t>(palette_entries));
  for (int i = 0; i < palette_entries; ++i)
    colors[static_cast<size_t>(i)] = {palette_rgb8[i * 3], palette_rgb8[i * 3 + 1],
                                      palette_rgb8[i * 3 + 2]};
  png_set_PLTE(png, info, colors.data(), palette_entries);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool write_dump(const std::string& dir, int index, const platform::ScreenView& view) {
  char base[32];
  std::snprintf(base, sizeof base, "/%04d", index);
  std::string stem = dir + base;
  if (view.graphics) {
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) palette[i] = dac_to_8bit(view.dac[i]);
    return write_indexed_png(stem + ".png", view.width, view.height, view.pixels, palette, 256);
  }
  return write_file(stem + ".txt", text_dump(view)) && write_file(stem + ".attr", attr_dump(view));
}

}  // namespace host
