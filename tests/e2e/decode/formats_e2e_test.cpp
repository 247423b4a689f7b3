// The real program with the formats read beyond GIF, BMP and JPEG: PNG,
// WebP, PCX and TIFF files are listed in their colours (the configuration file
// sets the new ones, the Configuration view shows them), and Enter shows
// each of them.
#include <gtest/gtest.h>

#include "decode_run.h"
#include "support/gif_writer.h"
#include "support/heif_writer.h"
#include "support/jxl_writer.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/tiff_writer.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;

// The cell column of a byte offset in a dump's UTF-8 row.
int column_of(const std::string& row, size_t offset) {
  int column = 0;
  for (size_t i = 0; i < offset; ++i)
    if ((uint8_t(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

class FormatsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 x 48 bands of 16 colours, in each format.
    testsupport::PngImage png;
    png.width = 64;
    png.height = 48;
    png.colorType = 3;
    png.bitDepth = 4;
    png.palette = testsupport::colour_palette(16);
    for (int i = 0; i < 64 * 48; ++i) png.samples.push_back(uint16_t((i % 64) / 4));
    put("a.png", testsupport::encode_png(png));
    testsupport::WebpImage webp;
    webp.width = 64;
    webp.height = 48;
    webp.lossless = true;
    const Bytes rgb = testsupport::smooth_picture(64, 48);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      webp.rgba.insert(webp.rgba.end(), rgb.begin() + long(i), rgb.begin() + long(i) + 3);
      webp.rgba.push_back(255);
    }
    put("b.WebP", testsupport::encode_webp(webp));
    testsupport::PcxImage pcx;
    pcx.width = 64;
    pcx.height = 48;
    pcx.palette = testsupport::colour_palette(256);
    for (int i = 0; i < 64 * 48; ++i) pcx.pixels.push_back(uint8_t((i % 64) / 4));
    put("c.pcx", testsupport::encode_pcx(pcx));
    put("d.txt", Bytes(10, 'x'));
    // The bands as a palette TIFF, and as an RGB one in tiles.
    testsupport::TiffImage tiff;
    tiff.width = 64;
    tiff.height = 48;
    tiff.samples = 1;
    tiff.bits = 4;
    tiff.photometric = 3;
    tiff.compression = 5;
    const Bytes colours = testsupport::colour_palette(16);
    tiff.colourMap.resize(16 * 3);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c)
        tiff.colourMap[size_t(c) * 16 + size_t(i)] =
            uint16_t(colours[size_t(i) * 3 + size_t(c)] * 257);
    for (int i = 0; i < 64 * 48; ++i) tiff.values.push_back(uint16_t((i % 64) / 4));
    put("e.tif", testsupport::encode_tiff(tiff));
    testsupport::TiffImage rgb_tiff;
    rgb_tiff.width = 64;
    rgb_tiff.height = 48;
    rgb_tiff.compression = 8;
    rgb_tiff.tileWidth = rgb_tiff.tileLength = 32;
    for (int i = 0; i < 64 * 48; ++i)
      for (int c = 0; c < 3; ++c)
        rgb_tiff.values.push_back(colours[size_t((i % 64) / 4) * 3 + size_t(c)]);
    put("f.TIFF", testsupport::encode_tiff(rgb_tiff));
    // A photo as a phone takes it, and an AVIF.
    testsupport::HeifImage heic;
    heic.width = 64;
    heic.height = 48;
    heic.samples.assign(rgb.begin(), rgb.end());
    put("g.HEIC", testsupport::encode_heif(heic));
    heic.avif = true;
    put("h.avif", testsupport::encode_heif(heic));
    testsupport::JxlImage jxl;
    jxl.width = 64;
    jxl.height = 48;
    jxl.samples.assign(rgb.begin(), rgb.end());
    put("i.jxl", testsupport::encode_jxl(jxl));
  }
  void put(const std::string& name, const Bytes& bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  RunResult run(const std::string& input) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    o.home = home.path();
    return skimmo_test::run_skimmo(o);
  }
  // The attribute of the list cell that shows `name` in a dump.
  static int colour_of(const Dump& d, const std::string& name) {
    for (int row = 0; row < 25; ++row) {
      const std::string text = d.row(row);
      size_t at = text.find(name);
      if (at != std::string::npos) return d.attr_at(column_of(text, at), row);
    }
    return -1;
  }
  skimmo_test::TempDir dir, home;
};

TEST_F(FormatsE2e, NewFormatsAreListedInTheirColours) {
  home.write("SKIMMO.CFG", "WEBP_TEXT (char) 0x1D\nTIFF_TEXT (char) 0x1B\nAVIF_TEXT (char) 0x1E\n");
  RunResult r = run("F2 Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 2u);
  const Dump& menu = r.dumps[0];
  EXPECT_EQ(colour_of(menu, "a.png"), 0x0B);
  EXPECT_EQ(colour_of(menu, "b.WebP"), 0x1D);
  EXPECT_EQ(colour_of(menu, "c.pcx"), 0x0A);
  EXPECT_EQ(colour_of(menu, "d.txt"), -1);
  EXPECT_EQ(colour_of(menu, "e.tif"), 0x1B);
  EXPECT_EQ(colour_of(menu, "f.TIFF"), 0x1B);
  EXPECT_EQ(colour_of(menu, "g.HEIC"), 0x05);
  EXPECT_EQ(colour_of(menu, "h.avif"), 0x1E);
  EXPECT_EQ(colour_of(menu, "i.jxl"), 0x02);
  // "..", and the eight pictures: the text file is not listed.
  const size_t count_at = menu.text.find("File Count:");
  ASSERT_NE(count_at, std::string::npos) << menu.text;
  EXPECT_EQ(menu.text.find_first_not_of(' ', count_at + 11), menu.text.find('9', count_at));
  // The Configuration view names both colours.
  EXPECT_NE(r.dumps[1].text.find("PNG_TEXT:            0x0B  WEBP_TEXT:           0x1D"),
            std::string::npos)
      << r.dumps[1].text;
}

TEST_F(FormatsE2e, EnterShowsEachFormat) {
  struct Case {
    const char* keys;
    const char* what;
  };
  for (Case c : {Case{"Down Enter", "PNG"}, Case{"Down Down Enter", "WebP"},
                 Case{"Down Down Down Enter", "PCX"}, Case{"Down Down Down Down Enter", "TIFF"},
                 Case{"Down Down Down Down Down Enter", "RGB TIFF"},
                 Case{"Down Down Down Down Down Down Enter", "HEIC"},
                 Case{"Down Down Down Down Down Down Down Enter", "AVIF"},
                 Case{"Down Down Down Down Down Down Down Down Enter", "JPEG XL"}}) {
    SCOPED_TRACE(c.what);
    RunResult r = run(std::string(c.keys) + " Esc Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump* shown = nullptr;
    for (const Dump& d : r.dumps)
      if (d.graphics) shown = &d;
    ASSERT_NE(shown, nullptr);
    decode_e2e::Png png;
    ASSERT_TRUE(decode_e2e::read_png(shown->png, &png));
    const std::string what = c.what;
    if (what == "WebP" || what == "RGB TIFF" || what == "HEIC" || what == "AVIF" ||
        what == "JPEG XL")
      continue;
    // The PNG, PCX and palette TIFF bands, exact through the DAC's 6 bits.
    EXPECT_TRUE(decode_e2e::shows_colour_bands(png));
  }
}

}  // namespace
