#pragma once
// Writes PNG files (through libpng) and WebP files (through libwebp) for
// tests, samples and benchmarks, and measures how near a quantized picture
// comes to its source.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PngImage {
  int width = 0, height = 0;
  int colorType = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  // Top row first, one sample value a sample (16-bit samples as 0..65535);
  // palette images: one index a pixel.
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;     // red, green, blue per entry (colour type 3)
  std::vector<uint8_t> alphas;      // tRNS: palette alphas (type 3)
  int transparentGrey = -1;         // tRNS of a grey image
  std::vector<uint8_t> exif;        // an eXIf chunk's body, before the pixels; empty: none
  std::vector<uint8_t> iccProfile;  // an iCCP chunk's profile; empty: none
};
std::vector<uint8_t> encode_png(const PngImage& image);

struct WebpImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel, top row first
  bool lossless = false;
  float quality = 95;
  int frames = 1;                   // more than 1: an animation whose later frames are inverted
  std::vector<uint8_t> exif;        // a still file's EXIF chunk; empty: none
  std::vector<uint8_t> iccProfile;  // a still file's ICCP chunk; empty: none
};
std::vector<uint8_t> encode_webp(const WebpImage& image);
// libwebp's own decode of a still file as premultiplied red, green, blue
// (alpha over black); empty on failure.
std::vector<uint8_t> decode_webp_rgb(const std::vector<uint8_t>& file);

// A smooth picture as a photograph has it: gradients, soft shapes, slight
// noise. Red, green, blue, top row first.
std::vector<uint8_t> smooth_picture(int width, int height, uint32_t start_value = 1);

// PSNR in dB of two red, green, blue pictures of one size, after both are
// blurred by a Gaussian of `sigma` pixels when sigma > 0.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
            double sigma);
// Palette indices and their palette (8-bit entries) as red, green, blue.
std::vector<uint8_t> expand(const std::vector<uint8_t>& indices,
                            const std::vector<uint8_t>& palette);

}  // namespace testsupport
