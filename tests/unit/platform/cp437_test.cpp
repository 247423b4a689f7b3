// Code page 437 glyphs and host text shown through them.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, GlyphsOfControlAndHighBytes) {
  EXPECT_EQ(platform::cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(platform::cp437_to_unicode(0x01), U'\u263A');
  // Bytes in the control range stand for their pictures here: 0x0A is a glyph, not a line feed.
  EXPECT_EQ(platform::cp437_to_unicode(0x0A), U'\u25D9');
  EXPECT_EQ(platform::cp437_to_unicode('A'), U'A');
  EXPECT_EQ(platform::cp437_to_unicode(0xB3), U'\u2502');
  EXPECT_EQ(platform::cp437_to_unicode(0xDB), U'\u2588');
  EXPECT_EQ(platform::cp437_to_unicode(0xFE), U'\u25A0');
  EXPECT_EQ(platform::cp437_to_unicode(0xFF), U'\u00A0');
}

TEST(Cp437, EveryGlyphMapsBack) {
  // Byte 0 is left out because it shows as a space, which maps back to 0x20. 0xFF can take part,
  // since its no-break space is a different character.
  for (int b = 1; b < 256; ++b) {
    auto back = platform::unicode_to_cp437(platform::cp437_to_unicode(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b == 0x20 ? 0x20 : b);
  }
}

TEST(Cp437, HostNamesBecomeGlyphsOrQuestionMarks) {
  // Each byte that cannot be decoded gives its own question mark, while a valid character without
  // a glyph gives one for its whole sequence: two for ff fe, one for the three bytes of the euro
  // sign. Control characters become question marks too, so an escape sequence in a name loses its
  // effect.
  struct Case {
    const char* host;
    const char* shown;
    // clang-format off
  } cases[] = {{"plain.gif", "plain.gif"},
               {"caf\xc3\xa9.gif", "caf\x82.gif"},
               {"\x1b[31mred", "?[31mred"},
               {"bad\xff\xfe", "bad??"},
               {"\xe2\x82\xac", "?"},          // the euro sign has no glyph
               {"cut\xc3", "cut?"},
               {"tab\tnl\n", "tab?nl?"},
               {"\xe2\x94\x82", "\xb3"}};
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(platform::host_text_to_cp437(c.host), c.shown) << c.host;
}

TEST(Cp437, Utf8Encoding) {
  std::string out;
  // One character for each UTF-8 length from one to four bytes, ten bytes in all.
  for (char32_t ch : {U'a', U'\u00E9', U'\u2502', U'\U0001F600'}) platform::append_utf8(out, ch);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x94\x82\xf0\x9f\x98\x80");
}

}  // namespace
