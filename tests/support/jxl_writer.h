#pragma once
// JPEG XL files made in memory through libjxl's encoder, and the library's
// own decode of them as a yardstick.

#include <cstdint>
#include <vector>

namespace testsupport {

struct JxlImage {
  int width = 0, height = 0;
  bool lossless = false;
  float distance = 1.0f;         // lossy: the encoder's distance (1: visually lossless)
  bool alpha = false;            // `samples` has four bytes a pixel, the last alpha
  int orientation = 1;           // the file's own orientation field
  std::vector<uint8_t> samples;  // top row first, interleaved
};
std::vector<uint8_t> encode_jxl(const JxlImage& image);
// A small lossy JPEG XL of a 64 x 48 smooth picture.
std::vector<uint8_t> small_jxl();

// The library's decode of the first frame, turned by its orientation, as
// red, green, blue with alpha over black; empty on failure.
std::vector<uint8_t> decode_jxl_rgb(const std::vector<uint8_t>& file, int* width = nullptr,
                                    int* height = nullptr);

}  // namespace testsupport
