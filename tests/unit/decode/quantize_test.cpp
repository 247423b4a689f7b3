// The 256-colour quantizer on its own: a picture of few colours comes back
// exactly, a photograph's palette is near its source without dithering, an
// edge's error stays out of the flat area beside it, and an empty first
// pass gives one black entry.
#include "decode/quantize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "support/png_webp_writer.h"
#include "support/program_test.h"

namespace {

using Pixels = std::vector<uint8_t>;

class Quantize : public skimmo_test::ProgramTest {
 protected:
  decode::Quantizer q{};
  void TearDown() override {
    decode::quantizer_end(q);
    ProgramTest::TearDown();
  }
  // Both passes over a picture: its palette indices, and the palette as
  // the pixels' red, green, blue.
  Pixels quantize(const Pixels& rgb, int width, int height, bool two_pass, Pixels* shown) {
    EXPECT_TRUE(decode::quantizer_begin(q, width, two_pass));
    const size_t stride = size_t(width) * 3;
    for (int y = 0; y < height; ++y) decode::quantizer_count(q, rgb.data() + y * stride);
    decode::quantizer_choose_palette(q);
    Pixels indices(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      decode::quantizer_map_row(q, rgb.data() + y * stride, indices.data() + size_t(y) * width);
    const Pixels palette(q.palette, q.palette + sizeof q.palette);
    *shown = testsupport::expand(indices, palette);
    return indices;
  }
};

TEST_F(Quantize, FewColoursComeBackExactly) {
  // 200 colours in blocks of 4 x 4, each in a cell of its own (no two share
  // their top 5, 6 and 5 bits), several times over.
  const int width = 80, height = 160;
  Pixels colours;
  for (int i = 0; i < 200; ++i) {
    colours.push_back(uint8_t((i % 8) * 32 + 5));
    colours.push_back(uint8_t((i / 8 % 5) * 48 + 3));
    colours.push_back(uint8_t((i / 40) * 40 + 7));
  }
  Pixels rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = (y / 4 * (width / 4) + x / 4) % 200;
      for (int k = 0; k < 3; ++k) rgb[(size_t(y) * width + x) * 3 + k] = colours[c * 3 + k];
    }
  Pixels shown;
  quantize(rgb, width, height, true, &shown);
  EXPECT_EQ(q.colours, 200);
  EXPECT_EQ(shown, rgb);
}

TEST_F(Quantize, PhotographIsNearItsSourceInTwoPasses) {
  const int width = 256, height = 192;
  const Pixels rgb = testsupport::smooth_picture(width, height, 7);
  Pixels one, two;
  quantize(rgb, width, height, false, &one);
  decode::quantizer_end(q);
  quantize(rgb, width, height, true, &two);
  const double cube = testsupport::psnr(one, rgb, width, height, 0);
  const double chosen = testsupport::psnr(two, rgb, width, height, 0);
  std::printf("smooth picture: PSNR %.2f dB one pass, %.2f dB two passes\n", cube, chosen);
  EXPECT_GE(chosen, 36.0);
  EXPECT_GE(chosen, cube + 12.0);
}

TEST_F(Quantize, AnEdgeLeavesTheFlatAreaBesideItFlat) {
  // The left half random colours (more than the palette holds, so each
  // pixel leaves a large error), the right half one flat grey.
  const int width = 128, height = 64;
  Pixels rgb(size_t(width) * height * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) {
        noise = noise * 1103515245u + 12345u;
        rgb[(size_t(y) * width + x) * 3 + k] = x < width / 2 ? uint8_t(noise >> 24) : 128;
      }
  Pixels shown;
  const Pixels indices = quantize(rgb, width, height, true, &shown);
  const uint8_t grey = indices[width - 1];
  EXPECT_EQ(shown[size_t(width - 1) * 3], 128);
  int stained = 0;
  for (int y = 0; y < height; ++y)
    for (int x = width / 2 + 1; x < width; ++x) stained += indices[size_t(y) * width + x] != grey;
  EXPECT_EQ(stained, 0);
}

TEST_F(Quantize, AnEmptyFirstPassGivesOneBlackEntry) {
  ASSERT_TRUE(decode::quantizer_begin(q, 4, true));
  decode::quantizer_choose_palette(q);
  EXPECT_EQ(q.colours, 1);
  EXPECT_EQ(q.palette[0] | q.palette[1] | q.palette[2], 0);
  const uint8_t rgb[12] = {200, 10, 10, 0, 0, 0, 255, 255, 255, 9, 9, 9};
  uint8_t out[4] = {1, 1, 1, 1};
  decode::quantizer_map_row(q, rgb, out);
  for (uint8_t index : out) EXPECT_EQ(index, 0);
}

TEST_F(Quantize, ShortOfMemoryTheHistogramKeepsCountsAlone) {
  struct Case {
    int64_t conv_cap;  // free conventional memory
    bool begins;       // two passes can begin
    bool means;        // the cells keep their mean colours
  } cases[] = {{64 << 20, true, true}, {1 << 20, true, false}, {128 << 10, false, false}};
  const int width = 256, height = 192;
  const Pixels rgb = testsupport::smooth_picture(width, height, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conv_cap);
    platform::MachineProfile profile;
    profile.conv_cap = c.conv_cap;
    machine(profile);
    q = {};
    if (!c.begins) {
      EXPECT_FALSE(decode::quantizer_begin(q, width, true));
      EXPECT_EQ(q.histogram, nullptr);
      EXPECT_EQ(q.errors, nullptr);
      EXPECT_TRUE(decode::quantizer_begin(q, width, false));
      decode::quantizer_end(q);
      continue;
    }
    Pixels shown;
    quantize(rgb, width, height, true, &shown);
    EXPECT_EQ(q.cellMeans, c.means);
    EXPECT_TRUE(q.twoPass);
    EXPECT_GE(testsupport::psnr(shown, rgb, width, height, 0), 34.0);
    decode::quantizer_end(q);
  }
}

}  // namespace
