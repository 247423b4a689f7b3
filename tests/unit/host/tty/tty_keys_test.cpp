// Terminal input decoding: key sequences of xterm, VT220 and the Linux
// console, Alt as an ESC prefix, control bytes and SGR mouse reports.
#include "host/tty/tty_keys.h"

#include <gtest/gtest.h>

namespace {

using host::tty::decode_terminal_input;
using host::tty::TermInput;

// Each row is one whole key, expected as a BIOS key word: scan code in the high byte, character in
// the low byte, or 0 where the key gives none. "Y" gives 0x1559 and Ctrl-Y, byte 19h, gives
// 0x1519: the same key, another character. Different spellings must meet in one word, as ESC O P,
// ESC [ 11 ~ and ESC [ [ A do in 0x3B00.
TEST(TtyKeys, SequencesBecomeKeyWords) {
  struct Case {
    // A literal is split where a hex digit follows ESC, as in ESC D, because a \x escape takes in
    // all the hex digits after it.
    std::string bytes;
    uint16_t word;
  } cases[] = {
      {"\x1b[A", 0x4800},
      {"\x1bOB", 0x5000},
      {"\x1b[C", 0x4D00},
      {"\x1b[D", 0x4B00},
      {"\x1b[H", 0x4700},
      {"\x1b[1~", 0x4700},
      {"\x1b[F", 0x4F00},
      {"\x1b[4~", 0x4F00},
      {"\x1b[5~", 0x4900},
      {"\x1b[6~", 0x5100},
      {"\x1b[3~", 0x5300},
      {"\x1b[2~", 0x5200},
      {"\x1bOP", 0x3B00},
      {"\x1b[11~", 0x3B00},
      {"\x1b[[A", 0x3B00},
      {"\x1bOQ", 0x3C00},
      {"\x1b[24~", 0x8600},
      {"\x1b[21~", 0x4400},
      {"\x1b[Z", 0x0F00},
      {"\x1b[1;5D", 0x7300},
      {"\x1b[1;5C", 0x7400},
      {"\x1b[5;5~", 0x8400},
      {"\x1b[6;5~", 0x7600},
      {"\x1b[1;2A", 0x4800},
      {"\r", 0x1C0D},
      {"\t", 0x0F09},
      {"\x7f", 0x0E08},
      {"\x03", 0x2E03},
      {"\x19", 0x1519},
      {"a", 0x1E61},
      {"Y", 0x1559},
      {" ", 0x3920},
      {"\x1bx", 0x2D00},
      {"\x1bt", 0x1400},
      {"\x1b"
       "D",
       0x2000},
      {"\x1b"
       "1",
       0x7800},
      {"\xC3\xA9", 0x0082},  // UTF-8 é: its code page 437 character
  };
  for (const Case& c : cases) {
    TermInput in = decode_terminal_input(c.bytes, false);
    // Ends the test at the first row that is not a key, as its word would mean nothing.
    ASSERT_EQ(in.kind, TermInput::Kind::key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(in.word, c.word) << testing::PrintToString(c.bytes);
    EXPECT_EQ(in.length, c.bytes.size()) << testing::PrintToString(c.bytes);
  }
}

// The second argument settles a lone ESC: false leaves it incomplete, since the rest of a sequence
// may follow; true makes it the ESC key.
TEST(TtyKeys, EscAloneWaitsThenIsEsc) {
  EXPECT_EQ(decode_terminal_input("\x1b", false).kind, TermInput::Kind::incomplete);
  EXPECT_EQ(decode_terminal_input("\x1b[", false).kind, TermInput::Kind::incomplete);
  EXPECT_EQ(decode_terminal_input("\x1b[1;5", false).kind, TermInput::Kind::incomplete);
  TermInput in = decode_terminal_input("\x1b", true);
  EXPECT_EQ(in.kind, TermInput::Kind::key);
  EXPECT_EQ(in.word, 0x011B);
  // ESC ESC: the first is ESC on its own.
  in = decode_terminal_input("\x1b\x1b[A", false);
  EXPECT_EQ(in.word, 0x011B);
  // One byte is used up, so ESC [ A is left to decode as Up by itself.
  EXPECT_EQ(in.length, 1u);
}

TEST(TtyKeys, UnknownSequencesAreDroppedWhole) {
  TermInput in = decode_terminal_input("\x1b[99;7~rest", false);
  EXPECT_EQ(in.kind, TermInput::Kind::ignored);
  // The seven bytes end with the ~, so "rest" stays in the input.
  EXPECT_EQ(in.length, 7u);
  in = decode_terminal_input("\x1b[?1;2c", false);  // a device report
  EXPECT_EQ(in.kind, TermInput::Kind::ignored);
  EXPECT_EQ(in.length, 7u);
  in = decode_terminal_input("\xFF", false);
  EXPECT_EQ(in.kind, TermInput::Kind::ignored);
  EXPECT_EQ(in.length, 1u);
  // The first two bytes of a three-byte UTF-8 character: wait for the third.
  EXPECT_EQ(decode_terminal_input("\xE2\x82", false).kind, TermInput::Kind::incomplete);
  EXPECT_EQ(decode_terminal_input("\xE2\x82\xAC", false).kind,
            TermInput::Kind::ignored);  // no glyph
}

TEST(TtyKeys, SgrMouseReports) {
  TermInput in = decode_terminal_input("\x1b[<0;17;4M", false);
  ASSERT_EQ(in.kind, TermInput::Kind::mouse);
  EXPECT_EQ(in.length, 10u);
  EXPECT_EQ(in.button, 0);
  EXPECT_TRUE(in.press);
  // Reports count from 1 and the fields from 0: 17;4 becomes column 16, row 3.
  EXPECT_EQ(in.column, 16);
  EXPECT_EQ(in.row, 3);
  in = decode_terminal_input("\x1b[<2;1;1M", false);
  EXPECT_EQ(in.button, 2);
  EXPECT_TRUE(in.press);
  in = decode_terminal_input("\x1b[<0;5;5m", false);
  EXPECT_FALSE(in.press);
  in = decode_terminal_input("\x1b[<35;80;25M", false);  // a move
  EXPECT_EQ(in.kind, TermInput::Kind::mouse);
  // 35 is 32, the motion flag, plus 3 for no button, so the final M is not a press here.
  EXPECT_TRUE(in.motion);
  EXPECT_FALSE(in.press);
  EXPECT_EQ(in.column, 79);
  // The wheel: buttons 64 (up) and 65 (down) as they are pressed; their
  // releases, sideways wheels and wheel moves mean nothing here.
  in = decode_terminal_input("\x1b[<64;5;5M", false);
  EXPECT_EQ(in.kind, TermInput::Kind::wheel);
  EXPECT_EQ(in.notch, -1);
  EXPECT_EQ(in.length, 10u);
  in = decode_terminal_input("\x1b[<65;5;5M", false);
  EXPECT_EQ(in.kind, TermInput::Kind::wheel);
  EXPECT_EQ(in.notch, 1);
  for (const char* other : {"\x1b[<64;5;5m", "\x1b[<66;5;5M", "\x1b[<67;5;5M", "\x1b[<96;5;5M"})
    EXPECT_EQ(decode_terminal_input(other, false).kind, TermInput::Kind::ignored) << other + 1;
  EXPECT_EQ(decode_terminal_input("\x1b[<0;5", false).kind, TermInput::Kind::incomplete);
  // A letter where a digit belongs ends the wait for more bytes.
  EXPECT_EQ(decode_terminal_input("\x1b[<0;x;5M", false).kind, TermInput::Kind::ignored);
}

}  // namespace
