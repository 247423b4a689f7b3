// The PCX reader: every plane layout against the pixels written, runs that
// cross plane and row ends, padded lines, the palettes of each layout, true
// colour through the quantizer, and cut or damaged files.
#include <gtest/gtest.h>

#include <cstdio>

#include "decode_fixture.h"
#include "menu/menu.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "support/temp_dir.h"

namespace {

using namespace decode_test;
using testsupport::encode_pcx;
using testsupport::PcxImage;

// Unlike the orientation tests, reading here doesn't finish the picture; the tests that cut files
// call finish_image themselves after each read.
class PcxReader : public DecodeTest {
 protected:
  skimmo_test::TempDir dir_;
  decode::ReadStatus read_pcx_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::pcx, source, 0);
  }
};

PcxImage paletted(int width, int height, int bits, int planes) {
  PcxImage image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  image.planes = planes;
  // Each plane adds its bits to the index: 1 bit x 4 planes gives 16 colours, 2 bits x 1 plane
  // gives 4.
  const int colours = 1 << (bits * planes);
  // Small layouts still get all 16 palette entries, even where the pixels can reach only 2 or 4 of
  // them.
  image.palette = testsupport::colour_palette(colours <= 16 ? 16 : 256);
  image.pixels = pattern(width, height, colours);
  return image;
}

TEST_F(PcxReader, EveryLayoutShowsItsPixelsAndPalette) {
  struct Case {
    int bits, planes, width, height;
    bool across;    // runs go on across plane and row ends
    int extraLine;  // bytes of padding beyond the even line
  };
  // Most widths don't fill their last byte, so leftover bits and padding must be kept out of the
  // shown pixels.
  const Case cases[] = {
      {8, 1, 7, 5, true, 0},  {8, 1, 256, 3, false, 0}, {8, 1, 33, 4, true, 6},
      {1, 1, 13, 5, true, 0}, {1, 1, 64, 2, false, 0},  {2, 1, 11, 3, true, 0},
      {4, 1, 9, 4, true, 2},  {1, 2, 21, 3, true, 0},   {1, 3, 17, 4, false, 0},
      {1, 4, 9, 4, true, 0},  {1, 4, 640, 3, true, 4},  {1, 4, 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits x " << c.planes << " planes, width "
                                      << c.width << (c.across ? " runs across" : ""));
    shown.clear();
    PcxImage image = paletted(c.width, c.height, c.bits, c.planes);
    image.runsAcrossRows = c.across;
    // The bytes of one plane's line, rounded up to whole bytes and then to an even number. Width 9
    // at 4 bits needs 36 bits, so 5 bytes, made even as 6, and the extra 2 give 8.
    int bpl = (c.width * c.bits + 7) / 8;
    image.bytesPerLine = bpl + (bpl & 1) + c.extraLine;
    EXPECT_EQ(read_pcx_bytes(encode_pcx(image)), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, c.width);
    EXPECT_EQ(shown[0].height, c.height);
    EXPECT_EQ(shown[0].pixels, image.pixels);
    EXPECT_TRUE(shown[0].own_palette);
    const int colours = 1 << (c.bits * c.planes);
    if (colours == 2) {
      EXPECT_EQ(shown[0].count, 2);
      EXPECT_EQ(shown[0].palette, Bytes(image.palette.begin(), image.palette.begin() + 6));
    } else {
      // Only the entries the layout can index are shown: for 4 colours that is the first 12 bytes
      // of the palette written.
      ASSERT_EQ(shown[0].count, colours);
      EXPECT_EQ(shown[0].palette,
                Bytes(image.palette.begin(), image.palette.begin() + colours * 3));
    }
    EXPECT_EQ(image::imageInfo.kind, image::ImageKind::pcx);
  }
}

TEST_F(PcxReader, OneRunCoversSeveralRows) {
  // A flat 8-bit image of 3 rows of 20: one run of 60 bytes for all of it.
  PcxImage image;
  image.width = 20;
  image.height = 3;
  image.pixels.assign(60, 7);
  image.palette = testsupport::colour_palette(256);
  Bytes bytes = encode_pcx(image);
  // A byte with its top two bits set carries a run length in the low six, so one run can reach 63
  // and 60 fits. The check makes sure that the encoder really wrote a single run, or the test
  // would not cover a run across rows.
  ASSERT_EQ(bytes[128], 0xC0 | 60);
  EXPECT_EQ(read_pcx_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, image.pixels);
}

TEST_F(PcxReader, TwoColourFilesAndVersionThree) {
  // A 1-bit file whose header gives one colour twice shows black and white;
  // version 3 carries no palette, so planar files take the EGA colours.
  PcxImage mono = paletted(10, 2, 1, 1);
  // All 48 palette bytes are zero, so both colours of the file are black and its pixels could not
  // be told apart.
  mono.palette.assign(48, 0);
  EXPECT_EQ(read_pcx_bytes(encode_pcx(mono)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].palette, (Bytes{0, 0, 0, 255, 255, 255}));
  shown.clear();
  PcxImage ega = paletted(8, 2, 1, 4);
  ega.version = 3;
  EXPECT_EQ(read_pcx_bytes(encode_pcx(ega)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].count, 16);
  // Entry 14, bytes 42 to 44 of the palette, is the bright yellow of the EGA colours.
  EXPECT_EQ(Bytes(shown[0].palette.begin() + 3 * 14, shown[0].palette.begin() + 3 * 15),
            (Bytes{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(shown[0].pixels, ega.pixels);
}

TEST_F(PcxReader, TrueColourIsQuantizedCloseToItsSource) {
  const int w = 160, h = 120;
  PcxImage image;
  image.width = w;
  image.height = h;
  image.planes = 3;
  image.pixels = testsupport::smooth_picture(w, h);
  // Encoded once, so both quantizers work from the same file.
  const Bytes bytes = encode_pcx(image);
  // Indexed by two_pass: 0 holds the one-pass result and 1 the two-pass result.
  double blurred[2] = {}, plain[2] = {};
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    shown.clear();
    settings::set_two_pass_quantize(two_pass);
    EXPECT_EQ(read_pcx_bytes(bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].count, 256);
    const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
    blurred[two_pass] = testsupport::psnr(rgb, image.pixels, w, h, 1.5);
    plain[two_pass] = testsupport::psnr(rgb, image.pixels, w, h, 0);
    EXPECT_GE(blurred[two_pass], 38.0);
    std::printf("24-bit PCX, %s: PSNR %.2f dB blurred, %.2f dB not\n",
                two_pass ? "two passes" : "one pass", blurred[two_pass], plain[two_pass]);
  }
  // Two passes must beat one pass on both measures, not merely reach the common floor of 38 dB.
  EXPECT_GT(blurred[1], blurred[0]);
  EXPECT_GT(plain[1], plain[0]);
}

TEST_F(PcxReader, BadHeadersGiveTheirStatus) {
  const Bytes good = encode_pcx(paletted(8, 4, 8, 1));
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> patches;  // header offset, new byte
    decode::ReadStatus status;
  };
  // Header numbers are little-endian. 0x9C3F is 39999, the last column of a picture 40000 wide;
  // that case also sets the bytes per line to 0x9C40 = 40000, so the line is long enough and the
  // size alone is what gets refused.
  const Case cases[] = {
      {"not ZSoft", {{0, 0x0B}}, decode::ReadStatus::not_standard_type},
      {"version 1", {{1, 1}}, decode::ReadStatus::not_standard_type},
      {"version 6", {{1, 6}}, decode::ReadStatus::not_standard_type},
      {"unencoded", {{2, 0}}, decode::ReadStatus::not_standard_type},
      {"2 planes of 8 bits", {{65, 2}}, decode::ReadStatus::not_standard_type},
      {"3 bits", {{3, 3}}, decode::ReadStatus::not_standard_type},
      {"xmax below xmin", {{4, 5}, {8, 4}}, decode::ReadStatus::not_standard_type},
      {"line shorter than the width", {{66, 4}, {67, 0}}, decode::ReadStatus::not_standard_type},
      {"width 40000",
       {{8, 0x3F}, {9, 0x9C}, {66, 0x40}, {67, 0x9C}},
       decode::ReadStatus::insufficient_memory},
      {"height 40000", {{10, 0x3F}, {11, 0x9C}}, decode::ReadStatus::insufficient_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    // Each case starts from a fresh copy, so patches don't add up.
    Bytes bad = good;
    for (auto [at, value] : c.patches) bad[at] = value;
    EXPECT_EQ(read_pcx_bytes(bad), c.status);
    // A refused header must leave nothing on show, whichever status it gives.
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(PcxReader, EveryCutEndsWithAStatus) {
  // Every layout cut at every length: the header short, the data short
  // (the rows there are shown), or only the palette missing.
  for (PcxImage image : {paletted(9, 5, 8, 1), paletted(9, 5, 1, 4), paletted(9, 5, 1, 1)}) {
    const Bytes bytes = encode_pcx(image);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      shown.clear();
      const Bytes part(bytes.begin(), bytes.begin() + long(cut));
      const decode::ReadStatus status = read_pcx_bytes(part);
      // Both statuses are possible: short pixel data ends with unexpected_eof, while an 8-bit file
      // that lacks only its palette still reads as ok.
      ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof || status == decode::ReadStatus::ok)
          << cut;
      // The header takes 128 bytes. From a cut at exactly 128 on, the size is known and a picture
      // is shown even when no pixel data follows.
      if (cut < 128) {
        EXPECT_EQ(status, decode::ReadStatus::unexpected_eof);
        EXPECT_TRUE(shown.empty());
      } else {
        EXPECT_EQ(shown.size(), 1u) << cut;
      }
      // Ends this picture before the next cut is read, since read_pcx_bytes leaves it open.
      decode::finish_image(decode::ReadStatus::ok);
    }
  }
  // A true-colour file cut in its data, in two passes.
  PcxImage colour;
  colour.width = 16;
  colour.height = 8;
  colour.planes = 3;
  colour.pixels = testsupport::smooth_picture(16, 8);
  const Bytes bytes = encode_pcx(colour);
  settings::set_two_pass_quantize(true);
  // Two bytes of pixel data, half the file, and all but the last byte. No palette follows
  // true-colour data, so even the last cut loses pixel data and must give unexpected_eof.
  for (size_t cut : {size_t(130), bytes.size() / 2, bytes.size() - 1}) {
    shown.clear();
    EXPECT_EQ(read_pcx_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut))),
              decode::ReadStatus::unexpected_eof);
    // The two-pass quantizer must still show its picture when the data ends early.
    EXPECT_EQ(shown.size(), 1u);
    decode::finish_image(decode::ReadStatus::ok);
  }
}

TEST_F(PcxReader, AnEightBitFileWithoutItsPaletteShowsGreys) {
  PcxImage image = paletted(8, 2, 8, 1);
  Bytes bytes = encode_pcx(image);
  // Removes the palette at the end: one marker byte and 256 entries of 3 bytes, 769 in all. The
  // pixel data stays whole, so the read is ok.
  bytes.resize(bytes.size() - 769);
  EXPECT_EQ(read_pcx_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, image.pixels);
  // In the grey palette entry n is (n, n, n); entry 200 stands for the rest.
  EXPECT_EQ(Bytes(shown[0].palette.begin() + 3 * 200, shown[0].palette.begin() + 3 * 201),
            (Bytes{200, 200, 200}));
}

TEST_F(PcxReader, ListedPcxFilesAreReadFromTheMenu) {
  const std::string path = dir_.file("pic.pcx");
  const Bytes bytes = encode_pcx(paletted(12, 6, 8, 1));
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing writes out the buffered bytes, which must be on disk before view_file opens the path.
  std::fclose(f);
  EXPECT_EQ(decode::view_file(menu::flags::kPcx, path), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].width, 12);
}

}  // namespace
