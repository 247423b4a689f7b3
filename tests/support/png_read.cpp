// PNG reading for tests.
#include "support/png_read.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace skimmo_test {

bool read_png(const std::string& path, Png* png) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  // The null checks come first, as the jump buffer lies inside the read struct. Later libpng
  // errors come back to this condition and take the same way out, by which time the width and
  // height in `png` may already be set.
  if (!p || !info || setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(p, f);
  png_read_info(p, info);
  png->width = int(png_get_image_width(p, info));
  png->height = int(png_get_image_height(p, info));
  int type = png_get_color_type(p, info);
  int depth = png_get_bit_depth(p, info);
  // Only 8-bit palette files keep their indices; those of fewer bits are expanded to colours like
  // the rest.
  const bool indexed = type == PNG_COLOR_TYPE_PALETTE && depth == 8;
  if (indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(p, info, &colours, &count);
    // Always 256 entries, so that the lookup below stays in range for any index byte; entries the
    // file lacks are black.
    png->palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      png->palette[size_t(i) * 3] = colours[i].red;
      png->palette[size_t(i) * 3 + 1] = colours[i].green;
      png->palette[size_t(i) * 3 + 2] = colours[i].blue;
    }
  } else {
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p);
    if (depth == 16) png_set_strip_16(p);
    if (depth < 8) png_set_expand(p);
    png_set_strip_alpha(p);
    // Applies the conversions requested above to `info`. The row size read next would otherwise be
    // that of the file's own format, not three bytes a pixel.
    png_read_update_info(p, info);
  }
  size_t stride = png_get_rowbytes(p, info);
  std::vector<uint8_t> data(stride * size_t(png->height));
  std::vector<png_bytep> rows(size_t(png->height));
  // libpng wants a pointer for every row at once, since an interlaced file returns to the same
  // rows in several passes.
  for (int y = 0; y < png->height; ++y) rows[size_t(y)] = data.data() + stride * size_t(y);
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &info, nullptr);
  std::fclose(f);
  const size_t pixels = size_t(png->width) * size_t(png->height);
  // The rows lie in `data`, which is independent of the libpng structs released above. Here the
  // colours are looked up as well, so `rgb` is filled for both kinds of file, while `indices` and
  // `palette` are set only for indexed ones.
  if (indexed) {
    png->indices.resize(pixels);
    for (int y = 0; y < png->height; ++y)
      std::memcpy(&png->indices[size_t(y) * size_t(png->width)], rows[size_t(y)],
                  size_t(png->width));
    png->rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
      std::memcpy(&png->rgb[i * 3], &png->palette[size_t(png->indices[i]) * 3], 3);
  } else {
    png->rgb.resize(pixels * 3);
    for (int y = 0; y < png->height; ++y)
      std::memcpy(&png->rgb[size_t(y) * size_t(png->width) * 3], rows[size_t(y)],
                  size_t(png->width) * 3);
  }
  return true;
}

}  // namespace skimmo_test
