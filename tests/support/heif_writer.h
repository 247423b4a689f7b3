#pragma once
// HEIC and AVIF files made in memory through libheif's encoders (x265,
// aom), and the library's own decode of them as a yardstick.

#include <cstdint>
#include <vector>

namespace testsupport {

struct HeifImage {
  int width = 0, height = 0;
  bool avif = false;   // AV1 (AVIF) rather than HEVC (HEIC)
  bool alpha = false;  // `samples` has four values a pixel, the last alpha
  int bits = 8;        // 8, or 10 or 12 (samples then run to 1023 or 4095)
  int quality = 90;
  int orientation = 1;              // written as the file's rotation and mirroring (irot, imir)
  std::vector<uint8_t> exif;        // an EXIF block stored beside the picture; empty: none
  std::vector<uint8_t> iccProfile;  // the picture's ICC profile; empty: none
  std::vector<uint16_t> samples;    // top row first, interleaved
};
std::vector<uint8_t> encode_heif(const HeifImage& image);
// A small HEIC (or AVIF) of a 64 x 48 smooth picture.
std::vector<uint8_t> small_heif(bool avif);

// The library's decode of the primary image (its transformations applied)
// as 8-bit red, green, blue with alpha over black; empty on failure.
std::vector<uint8_t> decode_heif_rgb(const std::vector<uint8_t>& file, int* width = nullptr,
                                     int* height = nullptr);

}  // namespace testsupport
