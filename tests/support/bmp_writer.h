#pragma once
// Writes Windows bitmap files for tests, samples and benchmarks.

#include <cstdint>
#include <vector>

namespace testsupport {

struct BmpImage {
  int width = 0, height = 0;  // height > 0; see topDown
  int bits = 8;               // 1, 4, 8 or 24 (other values write `rawRows` as given)
  std::vector<uint8_t>
      pixels;  // top row first: one index per pixel, or blue, green, red for 24 bits
  std::vector<uint8_t> palette;  // red, green, blue per entry (written as blue, green, red, 0)
  bool topDown = false;          // a negative height, rows top first
  int headerSize = 40;           // 12 (OS/2), 40, 108 or 124
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;  // the header's count of palette entries (0: all)
  int gapAfterPalette = 0;  // unused bytes between the palette and the pixels
};

std::vector<uint8_t> encode_bmp(const BmpImage& image);
// Bytes of one stored row, padding included.
int bmp_row_bytes(int width, int bits);

}  // namespace testsupport
