// The BMP reader: header checks, palettes, row layouts and order, the row
// converters, and damaged or hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "support/bmp_writer.h"

namespace {

using namespace decode_test;
using testsupport::BmpImage;

// Encodes small pictures as BMP files in memory, damages some of them, reads them through the
// fixture and compares the status and the image kept in `shown` with what went in. The row
// converters are called directly, without the fixture. A test that reads several files clears
// `shown` between them, because the fixture collects images for the whole test. Where reads are
// meant to fail or give no rows, the store is released before the next one as well.
class BmpReader : public DecodeTest {};

// Stores the value low byte first, as BMP fields are: 3000000 (2DC6C0h) becomes C0 C6 2D 00.
// Nothing checks the length, so `b` must already hold `at` + 4 bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(BmpRows, Converters) {
  uint8_t out[16];
  // The leftmost pixel in the top bit.
  const uint8_t one[] = {0xA5, 0x80};
  // Nine pixels need a second byte: A5h is 1010 0101 and gives the first eight, and the top bit of
  // 80h gives the ninth.
  decode::bmp_row_1bit(one, out, 9);
  EXPECT_EQ(Bytes(out, out + 9), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1}));
  // Width 5: the last pixel is the high nibble of the third byte.
  const uint8_t four[] = {0x12, 0x34, 0x5F, 0xFF};
  decode::bmp_row_4bit(four, out, 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 4, 5}));
  // Blue, green, red in the file; each weighted term truncated on its own.
  const uint8_t colours[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0};
  decode::bmp_row_24bit(colours, out, 5);
  // Red gives 255 * 30 / 100 = 76, green 150 and blue 28. White is their sum, 254 and not 255,
  // because the fractions are dropped before adding.
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{76, 150, 28, 254, 0}));
}

TEST(BmpRows, GreyRuleForEveryWidthAndColour) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1);
  // The widths lie just below, at and just above 16, and 33 is two sixteens and one over, so a
  // converter working in blocks would be tried with and without a remainder.
  for (size_t width : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(33), size_t(100)}) {
    Bytes raw(width * 3);
    for (uint8_t& b : raw) b = uint8_t(rng());
    Bytes out(width);
    decode::bmp_row_24bit(raw.data(), out.data(), int32_t(width));
    for (size_t j = 0; j < width; ++j) {
      const uint8_t* p = &raw[j * 3];
      // Three separate integer divisions are part of the rule. One division of the whole sum would
      // turn white into 255 instead of 254.
      ASSERT_EQ(out[j], p[2] * 30 / 100 + p[1] * 59 / 100 + p[0] * 11 / 100) << width << " " << j;
    }
  }
}

TEST_F(BmpReader, EveryBitCountShowsItsPixels) {
  struct Case {
    int bits, width, height;
  };
  // BMP rows are padded to a multiple of four bytes, and the widths vary that padding: 5 pixels of
  // 4 bits take 3 bytes and are stored in 4, 9 take 5 and are stored in 8, while 256 pixels of 8
  // bits need none.
  for (Case c : {Case{1, 13, 5}, Case{4, 5, 3}, Case{4, 9, 2}, Case{8, 7, 4}, Case{8, 256, 2}}) {
    SCOPED_TRACE(c.bits);
    shown.clear();
    BmpImage image;
    image.bits = c.bits;
    image.width = c.width;
    image.height = c.height;
    image.palette = testsupport::colour_palette(1 << c.bits);
    image.pixels = pattern(c.width, c.height, 1 << c.bits);
    EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pixels, image.pixels);
    EXPECT_EQ(shown[0].count, 1 << c.bits);
    EXPECT_EQ(shown[0].palette, image.palette);
    // `imageInfo` is global and describes the picture read last; its row length is the padded one
    // in the file, not the width.
    EXPECT_EQ(image::imageInfo.bytesPerRow, testsupport::bmp_row_bytes(c.width, c.bits));
  }
}

TEST_F(BmpReader, TwentyFourBitsInGrey) {
  BmpImage image;
  image.bits = 24;
  image.width = 3;
  image.height = 2;
  // Top row red, green, blue; bottom row white, black, grey 100.
  image.pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 100, 100, 100};
  Bytes bytes = testsupport::encode_bmp(image);
  EXPECT_EQ(read_bmp_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  // The last pixel, grey 100, keeps its value because 30 + 59 + 11 is exactly 100.
  EXPECT_EQ(shown[0].pixels, (Bytes{76, 150, 28, 254, 0, 100}));
  EXPECT_EQ(image::imageInfo.bytesPerRow, 12);
  // 18 is 3 x 2 pixels of 3 bytes. The row length above counts the padding (9 bytes rounded up to
  // 12), this total does not.
  EXPECT_EQ(image::imageInfo.totalBytes, 18);
  EXPECT_EQ(shown[0].count, 256);
  // True colour ends up as one grey level a pixel, so the level serves as the index into a
  // 256-step grey ramp.
  EXPECT_EQ(shown[0].palette, testsupport::grey_palette(256));
}

TEST_F(BmpReader, TopDownRowsAndOs2Headers) {
  BmpImage image;
  image.bits = 8;
  image.width = 6;
  image.height = 4;
  image.palette = testsupport::grey_palette(256);
  image.pixels = pattern(6, 4, 200);
  // The same picture is expected from all three files: `pixels` holds the top row first whichever
  // way the file stores its rows. The 12-byte header also brings palette entries of three bytes
  // instead of four.
  for (auto [top_down, header] :
       {std::pair{true, 40}, std::pair{false, 12}, std::pair{false, 124}}) {
    shown.clear();
    image.topDown = top_down;
    image.headerSize = header;
    EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok) << header;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pixels, image.pixels) << header;
    EXPECT_EQ(shown[0].palette, image.palette) << header;
  }
}

TEST_F(BmpReader, OneBitImagesUseTheirOwnTwoColours) {
  BmpImage image;
  image.bits = 1;
  image.width = 8;
  image.height = 1;
  image.pixels = {0, 1, 0, 1, 1, 1, 0, 0};
  // Entry 0 is the light colour here, so a reader that took 0 for black without looking at the
  // table would fail.
  image.palette = {255, 255, 255, 10, 20, 30};
  EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
  EXPECT_EQ(shown[0].palette, (Bytes{255, 255, 255, 10, 20, 30}));
  // Without a colour table: black and white.
  shown.clear();
  image.palette.clear();
  EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
  EXPECT_EQ(shown[0].palette, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST_F(BmpReader, ShortAndMissingColourTables) {
  BmpImage image;
  image.bits = 8;
  image.width = 2;
  image.height = 2;
  image.pixels = {0, 1, 2, 3};
  image.palette = {1, 2, 3, 4, 5, 6};
  image.colorsUsed = 2;
  // Two entries in the file: the others are black.
  EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
  // 256 entries of 3 bytes. Pixels 2 and 3 point past the two stored entries, so the read has to
  // succeed with indices the file gives no colour for.
  Bytes expected(768, 0);
  std::copy(image.palette.begin(), image.palette.end(), expected.begin());
  EXPECT_EQ(shown[0].palette, expected);
  // None at all: a grey ramp.
  shown.clear();
  image.palette.clear();
  image.colorsUsed = 0;
  EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
  EXPECT_EQ(shown[0].palette, testsupport::grey_palette(256));
}

TEST_F(BmpReader, DamagedAndHostileHeaders) {
  BmpImage image;
  image.bits = 8;
  image.width = 4;
  image.height = 4;
  image.palette = testsupport::grey_palette(256);
  image.pixels = pattern(4, 4, 256);
  // Kept unchanged: each case damages its own copy, so no damage carries over to the next.
  const Bytes good = testsupport::encode_bmp(image);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    decode::ReadStatus status;
  };
  // The patched offsets are fields of the file: 10 is where the pixels start, 14 the header size,
  // 18 the width, 22 the height, 28 the bit count and 30 the compression. The height 80000000h is
  // a case of its own because a negative height means top-down rows, and this one has no positive
  // counterpart in 32 bits.
  const Case cases[] = {
      {"header cut short", [](Bytes& b) { b.resize(20); }, decode::ReadStatus::error_reading},
      {"no BM", [](Bytes& b) { b[1] = 'X'; }, decode::ReadStatus::not_standard_type},
      {"unknown header size", [](Bytes& b) { put32(b, 14, 66); },
       decode::ReadStatus::not_standard_type},
      {"run-length compressed", [](Bytes& b) { put32(b, 30, 1); },
       decode::ReadStatus::not_standard_type},
      {"negative width", [](Bytes& b) { put32(b, 18, uint32_t(-4)); },
       decode::ReadStatus::insufficient_memory},
      {"3,000,000 x 2,000,000",
       [](Bytes& b) {
         // Either number fits in 32 bits, but their product, 6,000,000,000,000, does not.
         put32(b, 18, 3000000);
         put32(b, 22, 2000000);
       },
       decode::ReadStatus::insufficient_memory},
      {"65535 wide", [](Bytes& b) { put32(b, 18, 65535); },
       decode::ReadStatus::insufficient_memory},
      {"most negative height", [](Bytes& b) { put32(b, 22, 0x80000000u); },
       decode::ReadStatus::insufficient_memory},
      {"colour table past the end",
       [](Bytes& b) {
         // 100 bytes end well inside the table, whose 256 entries of 4 bytes take 1024.
         put32(b, 10, 5000);
         b.resize(100);
       },
       decode::ReadStatus::error_reading},
      {"pixel data cut short", [](Bytes& b) { b.pop_back(); }, decode::ReadStatus::error_reading},
      {"pixel data past the end", [](Bytes& b) { put32(b, 10, 1 << 30); },
       decode::ReadStatus::error_reading},
      {"16 bits", [](Bytes& b) { b[28] = 16; }, decode::ReadStatus::insufficient_memory},
      {"32 bits", [](Bytes& b) { b[28] = 32; }, decode::ReadStatus::insufficient_memory},
      {"30000 bits",
       [](Bytes& b) {
         // Low byte first: 7530h is 30000. Unlike 16 and 32 bits, this count is expected to end as
         // a reading error.
         b[28] = 0x30;
         b[29] = 0x75;
       },
       decode::ReadStatus::error_reading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    Bytes bytes = good;
    c.damage(bytes);
    EXPECT_EQ(read_bmp_bytes(bytes), c.status);
    // Holds even when one byte of pixel data is lacking, so an image may be handed over only after
    // its rows have been read.
    EXPECT_TRUE(shown.empty());
    store::store_release();
  }
}

TEST_F(BmpReader, EmptyImagesAreReadAsNoRows) {
  BmpImage image;
  image.bits = 8;
  image.width = 4;
  image.height = 4;
  image.palette = testsupport::grey_palette(256);
  image.pixels = pattern(4, 4, 256);
  for (size_t field : {size_t(18), size_t(22)}) {
    SCOPED_TRACE(field == 18 ? "zero width" : "zero height");
    shown.clear();
    Bytes bytes = testsupport::encode_bmp(image);
    // Patched after encoding, so the rest of the file still describes a 4 x 4 picture and a single
    // field is zero.
    put32(bytes, field, 0);
    EXPECT_EQ(read_bmp_bytes(bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].pixels.empty());
    store::store_release();
  }
}

TEST_F(BmpReader, DataOffsetInsideTheHeaderKeepsTheColourTable) {
  // The table sits right after the header whatever the offset says; with
  // offset 0 the rows are read from the start of the file.
  BmpImage image;
  image.bits = 4;
  image.width = 2;
  image.height = 1;
  image.palette = testsupport::colour_palette(16);
  // The first stored pixel differs from the 4 expected below, which shows where the row was really
  // read from.
  image.pixels = {1, 2};
  Bytes bytes = testsupport::encode_bmp(image);
  put32(bytes, 10, 0);
  EXPECT_EQ(read_bmp_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  Bytes expected(16 * 3);
  std::copy(image.palette.begin(), image.palette.end(), expected.begin());
  EXPECT_EQ(Bytes(shown[0].palette.begin(), shown[0].palette.begin() + 48), expected);
  // The first file bytes "BM" (42h 4Dh) are the row: pixels 4 and 2.
  EXPECT_EQ(shown[0].pixels, (Bytes{4, 2}));
}

TEST_F(BmpReader, CutAtEveryLengthEndsWithAStatus) {
  BmpImage image;
  image.bits = 4;
  image.width = 7;
  image.height = 5;
  image.palette = testsupport::colour_palette(16);
  image.pixels = pattern(7, 5, 16);
  Bytes bytes = testsupport::encode_bmp(image);
  // Stops one byte short of the whole file, which would read well. A row of 7 pixels fills 4 bytes
  // without padding, so even the last byte carries a pixel and its loss must be noticed.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    shown.clear();
    decode::ReadStatus status = read_bmp_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
    ASSERT_EQ(status, decode::ReadStatus::error_reading) << "cut at " << cut;
    ASSERT_TRUE(shown.empty());
    store::store_release();
  }
}

}  // namespace
