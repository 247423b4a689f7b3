// Case folding and case-blind comparison.
#include "platform/text_case.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCase, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(platform::upper_cased("abc-XYZ_09.gif"), "ABC-XYZ_09.GIF");
  EXPECT_EQ(platform::lower_cased("ABC-xyz_09.GIF"), "abc-xyz_09.gif");
  // Bytes past ASCII (code page 437 or UTF-8) and the characters next to the
  // letters are left as they are.
  const std::string high = "\x81\xE9\xC3\xA9@[`{";
  EXPECT_EQ(platform::upper_cased(high), high);
  EXPECT_EQ(platform::lower_cased(high), high);
  std::string text = "c:\\pics\\a.jpg";
  platform::upper_case_in_place(text);
  EXPECT_EQ(text, "C:\\PICS\\A.JPG");
  static_assert(platform::upper_case('q') == 'Q' && platform::lower_case('Q') == 'q');
}

TEST(TextCase, EqualCaseBlind) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : {Case{"PgDn", "pgdn", true}, Case{"IMAGE.GIF", "image.gif", true},
                        Case{"", "", true}, Case{"abc", "abcd", false}, Case{"a", "b", false},
                        Case{"\xE9", "\xC9", false}, Case{"[", "{", false}}) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(platform::equal_case_blind(c.a, c.b), c.equal);
  }
}

}  // namespace
