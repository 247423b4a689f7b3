#pragma once
// JPEG files for tests, made with the JPEG library's compressor in memory
// (baseline or progressive, colour or grey, with restart markers and APP2
// blocks such as an ICC profile's), and the library's own decode of a file
// with the parameters the viewer uses (256 colours, Floyd-Steinberg, one or
// two passes), to compare the program's stored rows and palette with.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

struct JpegImage {
  int width = 0, height = 0;
  int components = 3;  // 3: red, green, blue per pixel (YCbCr in the file); 1: grey;
                       // 4: Adobe's inverted CMYK (CMYK in the file, or YCCK with `ycck`)
  bool ycck = false;
  Bytes pixels;  // width * height * components samples, top row first
  int quality = 85;
  bool progressive = false;
  int restartRows = 0;  // a restart marker every this many MCU rows; 0 for none
  bool arithmetic = false;
  std::vector<Bytes> app1;  // APP1 blocks' bodies (EXIF), written in this order after the header
  std::vector<Bytes> app2;  // APP2 blocks' bodies, written after those
};
Bytes encode_jpeg(const JpegImage& image);

// An ICC profile as the bodies of its APP2 blocks ("ICC_PROFILE", the
// block's number from 1, the count of blocks, then its piece of the
// profile), pieces of at most `piece` bytes, in their numbers' order.
std::vector<Bytes> icc_blocks(const Bytes& profile, size_t piece = 65519);

// A picture that gives a quantizer work: gradients, hard edges and noise.
JpegImage test_picture(int width, int height, int components, uint32_t start_value = 1);

struct JpegDecode {
  bool ok = false;
  std::string error;  // the library's message when not ok
  int width = 0, height = 0;
  int colours = 0;  // colours the library chose
  Bytes indices;    // width * height palette indices (rows decoded so far when not ok)
  Bytes palette =
      Bytes(768);  // red, green, blue per colour; grey maps repeat their value; 0 past `colours`
};
// The library's decode with the viewer's parameters; its warnings are not
// written anywhere.
JpegDecode decode_jpeg_quantized(const Bytes& bytes, bool two_pass);

// The library's decode of a CMYK or YCCK file to CMYK, made red, green,
// blue here with Adobe's inverted convention (colour = ink x black / 255,
// rounded); empty on failure.
Bytes decode_jpeg_cmyk_as_rgb(const Bytes& bytes);

// The offsets of the SOF marker's height and width fields (big-endian), or
// 0 when the file has no SOF marker.
size_t jpeg_size_field(const Bytes& bytes);

}  // namespace testsupport
