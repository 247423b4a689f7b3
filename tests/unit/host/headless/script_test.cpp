// The headless host's input script and its key words.
#include "host/headless/script.h"

#include <gtest/gtest.h>

#include "platform/key_words.h"

namespace {

using host::ScriptEvent;

// Feeds one-line scripts to the parser and checks the events, key words and errors that come back.
// The key tests go through a helper that keeps just the word of each event, while the tests of
// clicks, waits and the wheel look at the events themselves. The last test calls the
// character-to-word functions directly, without a script.
std::vector<uint16_t> words(std::string_view text) {
  std::vector<ScriptEvent> events;
  host::ScriptError error;
  // A failed parse is reported with the offending token but does not end the helper, so the
  // caller's comparison still runs.
  EXPECT_TRUE(host::parse_script(text, &events, &error)) << error.token;
  std::vector<uint16_t> out;
  for (const auto& e : events) out.push_back(e.word);
  return out;
}

// The high byte is the key's code and the low byte its character, zero where it has none: Enter is
// 1Ch with 0Dh. Some combinations have codes of their own: Alt-1 gives 7800h, although the 1 key's
// scan code is 02h.
TEST(Script, NamedKeysGiveTheBiosWords) {
  struct Case {
    const char* name;
    uint16_t word;
  } cases[] = {
      {"Esc", 0x011B},       {"Enter", 0x1C0D},      {"Tab", 0x0F09},       {"Shift-Tab", 0x0F00},
      {"Space", 0x3920},     {"Backspace", 0x0E08},  {"Up", 0x4800},        {"Down", 0x5000},
      {"Left", 0x4B00},      {"Right", 0x4D00},      {"Home", 0x4700},      {"End", 0x4F00},
      {"PgUp", 0x4900},      {"PgDn", 0x5100},       {"Ins", 0x5200},       {"Del", 0x5300},
      {"F1", 0x3B00},        {"F2", 0x3C00},         {"F10", 0x4400},       {"F12", 0x8600},
      {"Ctrl-Left", 0x7300}, {"Ctrl-Right", 0x7400}, {"Ctrl-PgUp", 0x8400}, {"Ctrl-PgDn", 0x7600},
      {"Ctrl-C", 0x2E03},    {"Ctrl-Y", 0x1519},     {"Alt-S", 0x1F00},     {"Alt-M", 0x3200},
      {"Alt-Y", 0x1500},     {"Alt-1", 0x7800},      {"Alt-0", 0x8100},     {"Ctrl-2", 0x0300},
      {"Alt-F1", 0x6800},    {"0x1C0D", 0x1C0D},     {"0x0", 0x0000}};
  for (const auto& c : cases) EXPECT_EQ(words(c.name), std::vector<uint16_t>{c.word}) << c.name;
}

TEST(Script, QuotedTextIsTypedKeyByKeyWithUsScanCodes) {
  EXPECT_EQ(words("'y'"), std::vector<uint16_t>{0x1579});
  EXPECT_EQ(words("'sun'"), (std::vector<uint16_t>{0x1F73, 0x1675, 0x316E}));
  EXPECT_EQ(words("'A.1 '"), (std::vector<uint16_t>{0x1E41, 0x342E, 0x0231, 0x3920}));
  // A shifted character has the scan code of the key it sits on: '?' is 3Fh on the slash key, 35h.
  EXPECT_EQ(words("'?' '~'"), (std::vector<uint16_t>{0x353F, 0x297E}));
}

TEST(Script, ClicksWaitsAndBreaks) {
  std::vector<ScriptEvent> events;
  // Tabs and runs of spaces separate events, and the error pointer may be null.
  ASSERT_TRUE(host::parse_script("click:3,24  rclick:40,12\twait:1500 break", &events, nullptr));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, ScriptEvent::Kind::click);
  EXPECT_EQ(events[0].buttons, 1);
  EXPECT_EQ(events[0].column, 3);
  EXPECT_EQ(events[0].row, 24);
  EXPECT_EQ(events[1].buttons, 2);
  EXPECT_EQ(events[2].kind, ScriptEvent::Kind::wait);
  EXPECT_EQ(events[2].wait_ms, 1500);
  EXPECT_EQ(events[3].kind, ScriptEvent::Kind::interrupt);
}

TEST(Script, AClosedWindowAndTheWheel) {
  std::vector<ScriptEvent> events;
  ASSERT_TRUE(host::parse_script("wheelup close wheeldown", &events, nullptr));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ScriptEvent::Kind::wheel);
  EXPECT_EQ(events[0].notch, -1);
  EXPECT_EQ(events[1].kind, ScriptEvent::Kind::close);
  EXPECT_EQ(events[2].kind, ScriptEvent::Kind::wheel);
  EXPECT_EQ(events[2].notch, 1);
  EXPECT_FALSE(host::parse_script("wheel", &events, nullptr));
  // Event names are matched with their case.
  EXPECT_FALSE(host::parse_script("Close", &events, nullptr));
}

TEST(Script, UnknownEventsAreNamedWithTheirPosition) {
  struct Case {
    const char* script;
    const char* token;
    // Counts events from 1, not characters: in "Enter click:3" the bad event is number 2.
    size_t position;
  } cases[] = {{"Esc Escape", "Escape", 2},
               {"a", "a", 1},
               {"Enter click:3", "click:3", 2},
               {"wait:-1", "wait:-1", 1},
               {"0x10000", "0x10000", 1},
               {"''", "''", 1},
               {"Alt-Enter Shift-Q", "Shift-Q", 2},
               {"'\x01'", "'\x01'", 1},
               {"Ctrl-7", "Ctrl-7", 1}};
  // Fresh objects for each case, so that a token left by an earlier failure cannot pass for this
  // one's.
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    host::ScriptError error;
    EXPECT_FALSE(host::parse_script(c.script, &events, &error)) << c.script;
    EXPECT_EQ(error.token, c.token);
    EXPECT_EQ(error.position, c.position);
  }
}

TEST(KeyWords, CharactersCarryTheirKeysScanCode) {
  EXPECT_EQ(platform::char_key_word('a'), 0x1E61);
  EXPECT_EQ(platform::char_key_word('A'), 0x1E41);
  EXPECT_EQ(platform::char_key_word('0'), 0x0B30);
  EXPECT_EQ(platform::char_key_word('\r'), 0x1C0D);
  EXPECT_EQ(platform::char_key_word('\x80'), std::nullopt);
  // With Ctrl the low byte is the letter's place in the alphabet, 14 or 0Eh for n; with Alt it is
  // zero, whatever the letter's case.
  EXPECT_EQ(platform::modified_char_word('n', platform::Modifier::ctrl), 0x310E);
  EXPECT_EQ(platform::modified_char_word('N', platform::Modifier::alt), 0x3100);
}

}  // namespace
