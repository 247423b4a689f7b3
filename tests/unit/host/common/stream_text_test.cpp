// Console text as the window and headless hosts copy it to the process's
// streams: plain "\n" line ends and no control characters.
#include "host/common/stream_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamText, LineEndsArePlainAndControlCharactersGo) {
  struct Case {
    std::string console, stream;
  } cases[] = {
      {"Using default colors.\n\r", "Using default colors.\n"},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"one\n\r\n\rtwo", "one\n\ntwo"},  // an empty line between them stays
      {"\n\r\n", "\n\n"},
      {"a\tb\n", "a\tb\n"},
      {"ring\a back\b esc\x1b[2J del\x7f", "ring back esc[2J del"},
      {"caf\xc3\xa9 \xe2\x80\xa2\n", "caf\xc3\xa9 \xe2\x80\xa2\n"},  // UTF-8 passes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::stream_text(c.console), c.stream) << c.console;
}

TEST(StreamText, APairSplitBetweenTwoWritesIsOneLineEnd) {
  EXPECT_EQ(host::stream_text("Loading...\n") + host::stream_text("\rDone"), "Loading...\nDone");
  EXPECT_EQ(host::stream_text("first\r") + host::stream_text("\nsecond"), "first\nsecond");
}

}  // namespace
