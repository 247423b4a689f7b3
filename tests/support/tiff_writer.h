#pragma once
// Writes TIFF files in memory through libtiff for tests, samples and fuzz
// inputs, and decodes them with the library's own whole-picture reader as a
// yardstick.

#include <cstdint>
#include <vector>

namespace testsupport {

struct TiffImage {
  int width = 0, height = 0;
  int photometric = 2;  // 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette, 5 CMYK, 6 YCbCr (JPEG)
  int samples = 3;      // samples a pixel, an alpha included
  int bits = 8;         // bits a sample: 1, 2, 4, 8 or 16
  int alpha = 0;        // the last sample's kind: 0 none, 1 associated, 2 unassociated
  int compression = 1;  // 1 none, 5 LZW, 8 deflate, 32773 PackBits, 7 JPEG
  bool separate = false;              // one plane a sample
  int tileWidth = 0, tileLength = 0;  // tiles of this size (multiples of 16); 0: strips
  int rowsPerStrip = 8;
  int orientation = 0;  // the orientation tag; 0: none written
  int quality = 95;     // JPEG
  bool bigEndian = false;
  // Top row first, one value a sample, interleaved (16-bit samples as 0..65535).
  std::vector<uint16_t> values;
  std::vector<uint16_t> colourMap;  // palette: red entries, then green, then blue (16-bit)
  int pages = 1;                    // more: later pages of the same picture, inverted
  std::vector<uint8_t> iccProfile;  // an embedded colour profile; empty: none
};
std::vector<uint8_t> encode_tiff(const TiffImage& image);

// The library's own decode of the first page as red, green, blue (alpha
// over black), top row first as the library lays it out; empty on failure.
// `width` and `height` take its size.
std::vector<uint8_t> decode_tiff_rgb(const std::vector<uint8_t>& file, int* width = nullptr,
                                     int* height = nullptr);

// An EXIF block (the TIFF structure an APP1 block, an eXIf or an EXIF
// chunk holds) whose first directory gives `orientation`.
std::vector<uint8_t> exif_with_orientation(int orientation, bool big_endian = false);

}  // namespace testsupport
