// The PCX writer used by tests, the samples tool and the benchmarks.
#include "support/pcx_writer.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// Low byte first: 639 is written as 7F 02. The two bytes must already exist in `out`.
void put16(std::vector<uint8_t>& out, size_t at, int v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

// Runs of up to 63 equal bytes; a single byte below C0h stands for itself.
void encode_runs(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < size;) {
    size_t n = 1;
    while (i + n < size && n < 63 && data[i + n] == data[i]) ++n;
    // The top two bits mark a count, which leaves six bits for it and so the limit of 63. Three
    // bytes of 07 become C3 07, and a single C5 becomes C1 C5, as it would otherwise be read as a
    // count.
    if (n > 1 || data[i] >= 0xC0) out.push_back(uint8_t(0xC0 | n));
    out.push_back(data[i]);
    i += n;
  }
}

}  // namespace

std::vector<uint8_t> encode_pcx(const PcxImage& image) {
  const int w = image.width, h = image.height;
  int bpl = image.bytesPerLine;
  if (bpl == 0) {
    // Rounded up to whole bytes, then to an even count: 5 pixels of 8 bits take 6 bytes.
    bpl = (w * image.bits + 7) / 8;
    bpl += bpl & 1;
  }
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A;
  out[1] = uint8_t(image.version);
  out[2] = uint8_t(image.encoding);
  out[3] = uint8_t(image.bits);
  put16(out, 4, image.xmin);
  put16(out, 6, image.ymin);
  // The header holds the last column and row, not the size: a width of 64 from `xmin` 0 gives 63.
  put16(out, 8, image.xmin + w - 1);
  put16(out, 10, image.ymin + h - 1);
  put16(out, 12, 72);
  put16(out, 14, 72);
  if (image.bits * image.planes < 8)
    std::memcpy(&out[16], image.palette.data(), std::min<size_t>(48, image.palette.size()));
  out[65] = uint8_t(image.planes);
  put16(out, 66, bpl);
  put16(out, 68, 1);

  const size_t line_bytes = size_t(bpl) * size_t(image.planes);
  // The whole picture is laid out unpacked first, so that runs can cross rows. The zeros matter:
  // pixels are ORed in below, and padding stays 0.
  std::vector<uint8_t> stream(line_bytes * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* line = &stream[size_t(y) * line_bytes];
    for (int x = 0; x < w; ++x) {
      const size_t at = size_t(y) * size_t(w) + size_t(x);
      if (image.planes == 3 && image.bits == 8) {
        for (int k = 0; k < 3; ++k)
          line[size_t(k) * size_t(bpl) + size_t(x)] = image.pixels[at * 3 + size_t(k)];
      } else if (image.planes == 1) {
        const int per_byte = 8 / image.bits;
        // The leftmost pixel takes the highest bits: with 2 bits a pixel, x = 1 is shifted by 4.
        const int shift = 8 - image.bits * (x % per_byte + 1);
        line[size_t(x / per_byte)] =
            uint8_t(line[size_t(x / per_byte)] | image.pixels[at] << shift);
      } else {
        // Plane k holds bit k of the index, so index 5 sets its bit in planes 0 and 2.
        for (int k = 0; k < image.planes; ++k)
          if (image.pixels[at] >> k & 1)
            line[size_t(k) * size_t(bpl) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
    }
  }
  if (image.runsAcrossRows) {
    encode_runs(stream.data(), stream.size(), out);
  } else {
    for (int y = 0; y < h; ++y)
      for (int k = 0; k < image.planes; ++k)
        encode_runs(&stream[size_t(y) * line_bytes + size_t(k) * size_t(bpl)], size_t(bpl), out);
  }
  if (image.bits == 8 && image.planes == 1) {
    // The byte 0C announces the palette, which fills the last 768 bytes of the file. A shorter one
    // is padded with black.
    out.push_back(0x0C);
    std::vector<uint8_t> palette = image.palette;
    palette.resize(768, 0);
    out.insert(out.end(), palette.begin(), palette.end());
  }
  return out;
}

}  // namespace testsupport
