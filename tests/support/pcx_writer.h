#pragma once
// Writes PCX files for tests, samples and benchmarks: one plane of 1, 2, 4
// or 8 bits, planes of 1 bit, or 3 planes of 8 bits, run-length encoded.

#include <cstdint>
#include <vector>

namespace testsupport {

struct PcxImage {
  int width = 0, height = 0;
  int bits = 8;                  // bits per pixel in a plane
  int planes = 1;                // planes of a scan line
  std::vector<uint8_t> pixels;   // top row first: an index a pixel, or red, green, blue
  std::vector<uint8_t> palette;  // red, green, blue: 16 entries in the header, or 256 at the end
  int version = 5;
  int encoding = 1;
  int bytesPerLine = 0;        // 0: the least even count the width needs
  bool runsAcrossRows = true;  // one run may go on into the next plane or row
  int xmin = 0, ymin = 0;
};

std::vector<uint8_t> encode_pcx(const PcxImage& image);

}  // namespace testsupport
