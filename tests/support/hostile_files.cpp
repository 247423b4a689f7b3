// The hostile files: each built field by field, the JPEGs and WebP frames
// from the libraries' own encoders of a small picture, then given the
// largest size the readers take.
#include "support/hostile_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <string_view>

#include "support/jpeg_codec.h"
#include "support/png_webp_writer.h"

namespace testsupport {

namespace {

using Bytes = std::vector<uint8_t>;

void put16le(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put24le(Bytes& b, uint32_t v) {
  put16le(b, v);
  b.push_back(uint8_t(v >> 16));
}
void put32le(Bytes& b, uint32_t v) {
  put16le(b, v);
  put16le(b, v >> 16);
}
void put32be(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void put_text(Bytes& b, std::string_view text) {
  b.insert(b.end(), text.begin(), text.end());
}

// One PNG chunk: length, type, data and the CRC of type and data.
void png_chunk(Bytes& b, std::string_view type, const Bytes& data) {
  put32be(b, uint32_t(data.size()));
  const size_t start = b.size();
  put_text(b, type);
  b.insert(b.end(), data.begin(), data.end());
  put32be(b, uint32_t(crc32(0, b.data() + start, uInt(b.size() - start))));
}

// One RIFF chunk of a WebP file, padded to an even length.
void riff_chunk(Bytes& b, std::string_view type, const Bytes& data) {
  put_text(b, type);
  put32le(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2) b.push_back(0);
}

// The VP8L chunk's payload of a lossless 1 x 1 picture.
Bytes one_pixel_vp8l() {
  WebpImage image;
  image.width = image.height = 1;
  image.rgba = {200, 100, 50, 255};
  image.lossless = true;
  const Bytes file = encode_webp(image);
  // RIFF header (12), then "VP8L" and its length.
  const uint32_t length = uint32_t(file[16]) | uint32_t(file[17]) << 8 | uint32_t(file[18]) << 16 |
                          uint32_t(file[19]) << 24;
  return Bytes(file.begin() + 20, file.begin() + 20 + length);
}

}  // namespace

HostileFile hostile_gif() {
  Bytes b;
  put_text(b, "GIF89a");
  put16le(b, kHostileSide);  // logical screen
  put16le(b, kHostileSide);
  b.insert(b.end(), {0x00, 0x00, 0x00});  // no global colour table, background, aspect
  b.push_back(0x2C);                      // image descriptor
  put16le(b, 0);
  put16le(b, 0);
  put16le(b, kHostileSide);
  put16le(b, kHostileSide);
  b.push_back(0x00);  // no local colour table, not interlaced
  b.push_back(0x02);  // LZW minimum code size
  // One sub-block: clear (4), one pixel of colour 1, end (5), in 3-bit codes
  // from the lowest bit, and a spare byte.
  b.insert(b.end(), {0x03, 0x4C, 0x01, 0x00});
  b.push_back(0x00);  // block terminator
  b.push_back(0x3B);  // trailer
  return {"hostile.gif", b, 0};
}

HostileFile hostile_bmp() {
  Bytes b;
  const uint32_t pixels_at = 14 + 40 + 256 * 4;
  const uint32_t row = (kHostileSide + 3) & ~3u;
  put_text(b, "BM");
  put32le(b, pixels_at + row * kHostileSide);  // the size the file claims
  put32le(b, 0);
  put32le(b, pixels_at);
  put32le(b, 40);  // BITMAPINFOHEADER
  put32le(b, kHostileSide);
  put32le(b, kHostileSide);
  put16le(b, 1);  // planes
  put16le(b, 8);  // bits a pixel
  put32le(b, 0);  // no compression
  put32le(b, 0);  // image size
  put32le(b, 2835);
  put32le(b, 2835);
  put32le(b, 256);  // colours used
  put32le(b, 0);
  for (int i = 0; i < 256; ++i)
    b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  for (int i = 0; i < 24; ++i) b.push_back(uint8_t(i * 10));
  return {"hostile.bmp", b, 0};
}

HostileFile hostile_pcx() {
  Bytes b(128, 0);
  b[0] = 0x0A;                                // ZSoft
  b[1] = 5;                                   // version
  b[2] = 1;                                   // run-length encoded
  b[3] = 1;                                   // bits a pixel in a plane
  b[8] = uint8_t((kHostileSide - 1) & 0xFF);  // x max
  b[9] = uint8_t((kHostileSide - 1) >> 8);
  b[10] = b[8];  // y max
  b[11] = b[9];
  b[12] = 72;
  b[14] = 72;
  for (int i = 0; i < 48; ++i) b[16 + size_t(i)] = uint8_t(i * 5);  // the header palette
  b[65] = 4;                                                        // planes
  const uint32_t line = (kHostileSide + 7) / 8;
  b[66] = uint8_t(line & 0xFF);
  b[67] = uint8_t(line >> 8);
  b[68] = 1;  // colour palette
  // Runs of 63 bytes of alternating values, 64 bytes of data.
  for (int i = 0; i < 32; ++i) b.insert(b.end(), {0xFF, uint8_t(i % 2 ? 0x55 : 0xAA)});
  return {"hostile.pcx", b, 0};
}

HostileFile hostile_png() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32be(ihdr, kHostileSide);
  put32be(ihdr, kHostileSide);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 1});  // 8 bits, RGBA, deflate, adaptive, Adam7
  png_chunk(b, "IHDR", ihdr);
  // A few hundred bytes of filtered rows: all zero, so a handful of bytes.
  Bytes raw(200, 0);
  Bytes packed(compressBound(uLong(raw.size())));
  uLongf packed_size = uLongf(packed.size());
  compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9);
  packed.resize(packed_size);
  png_chunk(b, "IDAT", packed);
  png_chunk(b, "IEND", {});
  return {"hostile.png", b, 0};
}

namespace {

HostileFile claimed_jpeg(const char* name, int components, bool progressive) {
  JpegImage image = test_picture(88, 88, components);
  image.progressive = progressive;
  image.quality = 90;
  Bytes b = encode_jpeg(image);
  const size_t at = jpeg_size_field(b);
  for (size_t i = 0; i < 2; ++i) {
    b[at + i * 2] = uint8_t(kHostileSide >> 8);
    b[at + i * 2 + 1] = uint8_t(kHostileSide & 0xFF);
  }
  return {name, b, 0};
}

}  // namespace

HostileFile hostile_progressive_jpeg() {
  return claimed_jpeg("hostile-progressive.jpg", 3, true);
}

HostileFile hostile_grey_jpeg() {
  return claimed_jpeg("hostile-grey.jpg", 1, false);
}

HostileFile hostile_animated_webp() {
  const Bytes vp8l = one_pixel_vp8l();
  Bytes body;
  put_text(body, "WEBP");
  Bytes vp8x = {0x02, 0, 0, 0};  // animation
  put24le(vp8x, kHostileSide - 1);
  put24le(vp8x, kHostileSide - 1);
  riff_chunk(body, "VP8X", vp8x);
  Bytes anim;
  put32le(anim, 0xFF000000);  // background
  put16le(anim, 0);           // loop for ever
  riff_chunk(body, "ANIM", anim);
  Bytes frame;
  put24le(frame, 0);  // x / 2
  put24le(frame, 0);  // y / 2
  put24le(frame, 0);  // width - 1
  put24le(frame, 0);  // height - 1
  put24le(frame, 100);
  frame.push_back(0);
  riff_chunk(frame, "VP8L", vp8l);
  riff_chunk(body, "ANMF", frame);
  Bytes b;
  put_text(b, "RIFF");
  put32le(b, uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return {"hostile-animated.webp", b, 0};
}

HostileFile hostile_sparse_webp() {
  WebpImage image;
  image.width = image.height = 1;
  image.rgba = {10, 200, 30, 255};
  image.lossless = true;
  return {"hostile-sparse.webp", encode_webp(image), uint64_t{8} << 30};
}

std::vector<HostileFile> hostile_files() {
  return {hostile_gif(),
          hostile_bmp(),
          hostile_pcx(),
          hostile_png(),
          hostile_progressive_jpeg(),
          hostile_grey_jpeg(),
          hostile_animated_webp(),
          hostile_sparse_webp()};
}

bool write_hostile_file(const HostileFile& file, const std::string& dir) {
  const std::string path = dir + "/" + file.name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, file.bytes.data(), file.bytes.size()) == ssize_t(file.bytes.size());
  if (ok && file.sparse_size > file.bytes.size()) ok = ftruncate(fd, off_t(file.sparse_size)) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace testsupport
