// The BMP writer used by tests, the samples tool and the benchmarks.
#include "support/bmp_writer.h"

#include <cstring>

namespace testsupport {

namespace {

// Builds a whole bitmap file in a buffer that is sized up front and filled with zeros, so fields
// are stored at fixed offsets, low byte first, and not appended. encode_bmp works out where
// palette and pixels begin, writes one of two header layouts, then the palette and the rows.
// Whatever it does not write stays zero: row padding, the fourth palette byte, the gap and the
// tail of longer headers.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes.
int bmp_row_bytes(int width, int bits) {
  return ((width * bits + 31) / 32) * 4;
}

std::vector<uint8_t> encode_bmp(const BmpImage& image) {
  const bool os2 = image.headerSize == 12;
  const size_t entry = os2 ? 3 : 4;
  const size_t entries = image.palette.size() / 3;
  const size_t palette_at = 14 + size_t(image.headerSize);
  const size_t pixels_at = palette_at + entries * entry + size_t(image.gapAfterPalette);
  const int row_bytes = bmp_row_bytes(image.width, image.bits);
  std::vector<uint8_t> out(pixels_at + size_t(row_bytes) * size_t(image.height), 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, uint32_t(out.size()));
  put32(out, 10, uint32_t(pixels_at));
  put32(out, 14, uint32_t(image.headerSize));
  if (os2) {
    put16(out, 18, uint32_t(image.width));
    put16(out, 20, uint32_t(image.height));
    put16(out, 22, 1);
    put16(out, 24, uint32_t(image.bits));
  } else {
    put32(out, 18, uint32_t(image.width));
    // The sign must agree with the row order chosen in the pixel loop below.
    put32(out, 22, uint32_t(image.topDown ? -image.height : image.height));
    put16(out, 26, 1);
    put16(out, 28, uint32_t(image.bits));
    put32(out, 30, image.compression);
    put32(out, 34, uint32_t(row_bytes * image.height));
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    put32(out, 46, image.colorsUsed);
  }
  for (size_t i = 0; i < entries; ++i) {
    out[palette_at + i * entry] = image.palette[i * 3 + 2];
    out[palette_at + i * entry + 1] = image.palette[i * 3 + 1];
    out[palette_at + i * entry + 2] = image.palette[i * 3];
  }
  const int bytes_per_pixel = image.bits == 24 ? 3 : 1;
  for (int y = 0; y < image.height; ++y) {
    // Bottom-up files store the last row first: with height 3, picture row 0 goes to file row 2.
    int file_row = image.topDown ? y : image.height - 1 - y;
    uint8_t* dst = out.data() + pixels_at + size_t(file_row) * size_t(row_bytes);
    const uint8_t* src =
        image.pixels.data() + size_t(y) * size_t(image.width) * size_t(bytes_per_pixel);
    switch (image.bits) {
      case 1:
        for (int x = 0; x < image.width; ++x)
          if (src[x] & 1) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
      case 4:
        // The even pixel takes the high half: 3 then 10 gives 0x3A. The OR relies on the zeroed
        // buffer.
        for (int x = 0; x < image.width; ++x)
          dst[x / 2] |= uint8_t((src[x] & 15) << (x % 2 ? 0 : 4));
        break;
      case 8:
        std::memcpy(dst, src, size_t(image.width));
        break;
      case 24:
        std::memcpy(dst, src, size_t(image.width) * 3);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace testsupport
