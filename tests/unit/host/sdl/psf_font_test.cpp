// PSF console fonts and their code page 437 arrangement.
#include "host/sdl/psf_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

using namespace host::sdl;

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF1 font of 256 glyphs of 4 rows; glyph g is filled with g. Its table
// gives glyph g the character `unicode_of(g)`.
std::vector<uint8_t> psf1(char16_t (*unicode_of)(int), bool table = true) {
  std::vector<uint8_t> b = {0x36, 0x04, static_cast<uint8_t>(table ? 0x02 : 0x00), 4};
  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < 4; ++r) b.push_back(static_cast<uint8_t>(g));
  if (table) {
    for (int g = 0; g < 256; ++g) {
      put16(b, unicode_of(g));
      if (g == 3) {  // a sequence, which names no single character
        put16(b, 0xFFFE);
        put16(b, 0x0041);
        put16(b, 0x0301);
      }
      put16(b, 0xFFFF);
    }
  }
  return b;
}

// Reversed order: glyph g carries character 255 - g (for bytes 32..126).
char16_t reversed(int g) {
  return static_cast<char16_t>(255 - g);
}
char16_t identity(int g) {
  return static_cast<char16_t>(g);
}

TEST(PsfFont, Psf1WithTableIsArrangedByCharacter) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(parse_psf(psf1(reversed), &font, &error)) << error;
  EXPECT_EQ(font.height, 4);
  ASSERT_EQ(font.glyphs.size(), 256u);
  EXPECT_EQ(font.unicode[3], (std::vector<char32_t>{252}));
  Cp437Font cp = to_cp437(font, 0);
  EXPECT_EQ(cp.height, 4);
  // 'A' (41h) is in glyph 255 - 65 = 190.
  EXPECT_EQ(cp.glyphs['A'], (std::vector<uint8_t>{190, 190, 190, 190}));
  // Byte 01h is U+263A, which this font lacks: blank.
  EXPECT_EQ(cp.glyphs[1], (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(PsfFont, Psf1WithoutTableKeepsItsOrderAndRowsCanBeCut) {
  PsfFont font;
  ASSERT_TRUE(parse_psf(psf1(identity, false), &font, nullptr));
  EXPECT_TRUE(font.unicode.empty());
  Cp437Font cp = to_cp437(font, 3);
  EXPECT_EQ(cp.height, 3);
  EXPECT_EQ(cp.glyphs[200], (std::vector<uint8_t>{200, 200, 200}));
}

TEST(PsfFont, Psf2WithUtf8Table) {
  std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
  put32(b, 0);   // version
  put32(b, 32);  // header size
  put32(b, 1);   // flags: Unicode table
  put32(b, 2);   // glyphs
  put32(b, 2);   // bytes per glyph
  put32(b, 2);   // height
  put32(b, 8);   // width
  b.insert(b.end(), {0x11, 0x22, 0x33, 0x44});
  b.insert(b.end(), {'x', 0xFF});                    // glyph 0: 'x'
  b.insert(b.end(), {0xE2, 0x98, 0xBA, 'y', 0xFF});  // glyph 1: U+263A and 'y'
  PsfFont font;
  std::string error;
  ASSERT_TRUE(parse_psf(b, &font, &error)) << error;
  EXPECT_EQ(font.unicode[1], (std::vector<char32_t>{0x263A, 'y'}));
  Cp437Font cp = to_cp437(font, 0);
  EXPECT_EQ(cp.glyphs[1], (std::vector<uint8_t>{0x33, 0x44}));
  EXPECT_EQ(cp.glyphs['x'], (std::vector<uint8_t>{0x11, 0x22}));
}

TEST(PsfFont, BrokenFontsAreRefused) {
  PsfFont font;
  std::string error;
  EXPECT_FALSE(parse_psf({}, &font, &error));
  EXPECT_FALSE(parse_psf({'h', 'e', 'l', 'l', 'o'}, &font, &error));
  std::vector<uint8_t> short_font = psf1(identity);
  short_font.resize(100);
  EXPECT_FALSE(parse_psf(short_font, &font, &error));
  EXPECT_FALSE(error.empty());
  std::vector<uint8_t> wide = {0x72, 0xB5, 0x4A, 0x86};
  for (uint32_t v : {0u, 32u, 0u, 1u, 32u, 16u, 16u}) put32(wide, v);
  wide.resize(64);
  EXPECT_FALSE(parse_psf(wide, &font, &error));
}

TEST(PsfFont, GzippedFilesAreRead) {
  skimmo_test::TempDir dir;
  std::vector<uint8_t> raw = psf1(identity);
  gzFile f = gzopen(dir.file("f.psf.gz").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  gzwrite(f, raw.data(), static_cast<unsigned>(raw.size()));
  gzclose(f);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(read_font_file(dir.file("f.psf.gz"), &bytes, &error)) << error;
  EXPECT_EQ(bytes, raw);
  EXPECT_FALSE(read_font_file(dir.file("missing.psf.gz"), &bytes, &error));
}

TEST(PsfFont, ConsoleFontsHoldEveryGlyphOfCodePage437) {
  std::string error;
  Cp437Font font16 = load_console_font(16, &error);
  if (font16.empty()) GTEST_SKIP() << error;
  Cp437Font font8 = load_console_font(8, &error);
  ASSERT_FALSE(font8.empty()) << error;
  EXPECT_EQ(font16.height, 16);
  EXPECT_EQ(font8.height, 8);
  auto blank = [](const std::vector<uint8_t>& g) {
    for (uint8_t row : g)
      if (row) return false;
    return true;
  };
  // Every byte but the blanks (00h, 20h, FFh) has a glyph in both fonts.
  for (int byte = 1; byte < 255; ++byte) {
    if (byte == 0x20) continue;
    SCOPED_TRACE(byte);
    EXPECT_FALSE(blank(font16.glyphs[static_cast<size_t>(byte)]));
    EXPECT_FALSE(blank(font8.glyphs[static_cast<size_t>(byte)]));
  }
  EXPECT_TRUE(blank(font16.glyphs[0x20]));
  // The full block (DBh) is solid.
  for (uint8_t row : font16.glyphs[0xDB]) EXPECT_EQ(row, 0xFF);
}

}  // namespace
