// SDL key presses as the PC's key words, against the values the keyboard
// service gives.
#include "host/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using host::sdl::key_action;
using host::sdl::KeyAction;
using host::sdl::KeyEvents;
using host::sdl::text_words;

// Turns SDL key presses and typed text into 16-bit key words and checks them at three levels: a
// single press, a piece of text, and whole event sequences. A press gives its word at once when
// the key types no text or when Ctrl or Alt is held; other keys give nothing until their text
// arrives, so that each press counts once. The sequences go through a KeyEvents object, which has
// to remember earlier presses because the text may come before or after the release.
TEST(SdlKeys, KeyPressesGiveTheirWords) {
  struct Case {
    SDL_Keycode key;
    uint16_t mods;
    uint16_t word;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, 0, 0x011B},
      {SDLK_RETURN, 0, 0x1C0D},
      {SDLK_KP_ENTER, 0, 0x1C0D},
      {SDLK_TAB, 0, 0x0F09},
      {SDLK_TAB, KMOD_LSHIFT, 0x0F00},
      {SDLK_BACKSPACE, 0, 0x0E08},
      {SDLK_UP, 0, 0x4800},
      {SDLK_DOWN, 0, 0x5000},
      {SDLK_LEFT, 0, 0x4B00},
      {SDLK_RIGHT, 0, 0x4D00},
      {SDLK_HOME, 0, 0x4700},
      {SDLK_END, 0, 0x4F00},
      {SDLK_PAGEUP, 0, 0x4900},
      {SDLK_PAGEDOWN, 0, 0x5100},
      {SDLK_DELETE, 0, 0x5300},
      {SDLK_INSERT, 0, 0x5200},
      {SDLK_F1, 0, 0x3B00},
      {SDLK_F2, 0, 0x3C00},
      {SDLK_LEFT, KMOD_LCTRL, 0x7300},
      {SDLK_RIGHT, KMOD_RCTRL, 0x7400},
      {SDLK_PAGEUP, KMOD_LCTRL, 0x8400},
      {SDLK_PAGEDOWN, KMOD_LCTRL, 0x7600},
      {SDLK_s, KMOD_LALT, 0x1F00},
      {SDLK_m, KMOD_LALT, 0x3200},
      {SDLK_y, KMOD_LALT, 0x1500},
      {SDLK_i, KMOD_RALT, 0x1700},
      {SDLK_c, KMOD_LCTRL, 0x2E03},
      {SDLK_a, KMOD_LCTRL, 0x1E01},
      {SDLK_z, KMOD_LCTRL, 0x2C1A},
      {SDLK_SPACE, KMOD_LALT, 0x3920},
      // The keypad with Num Lock off: the cursor keys.
      {SDLK_KP_8, 0, 0x4800},
      {SDLK_KP_2, 0, 0x5000},
      {SDLK_KP_4, 0, 0x4B00},
      {SDLK_KP_6, 0, 0x4D00},
      {SDLK_KP_7, 0, 0x4700},
      {SDLK_KP_1, 0, 0x4F00},
      {SDLK_KP_PERIOD, 0, 0x5300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.key) + std::string(" mods ") + std::to_string(c.mods));
    KeyAction a = key_action(c.key, c.mods);
    EXPECT_EQ(a.kind, KeyAction::Kind::word);
    EXPECT_EQ(a.word, c.word);
  }
}

TEST(SdlKeys, TypedKeysWaitForTheirText) {
  for (SDL_Keycode key : {SDLK_a, SDLK_y, SDLK_1, SDLK_SPACE, SDLK_PERIOD}) {
    EXPECT_EQ(key_action(key, 0).kind, KeyAction::Kind::none);
    // Shift only changes which character is typed, so the press still has to wait for its text.
    EXPECT_EQ(key_action(key, KMOD_LSHIFT).kind, KeyAction::Kind::none);
  }
  // With Num Lock on the keypad types digits.
  EXPECT_EQ(key_action(SDLK_KP_8, KMOD_NUM).kind, KeyAction::Kind::none);
  // AltGr (right Alt with the mode switch) types characters too.
  EXPECT_EQ(key_action(SDLK_q, KMOD_RALT | KMOD_MODE).kind, KeyAction::Kind::none);
}

TEST(SdlKeys, HostKeys) {
  EXPECT_EQ(key_action(SDLK_PAUSE, 0).kind, KeyAction::Kind::interrupt);
  EXPECT_EQ(key_action(SDLK_PAUSE, KMOD_LCTRL).kind, KeyAction::Kind::interrupt);
  // Alt-Enter is kept for the host, while Enter alone gives the word 1C0Dh.
  EXPECT_EQ(key_action(SDLK_RETURN, KMOD_LALT).kind, KeyAction::Kind::fullscreen);
  EXPECT_EQ(key_action(SDLK_CAPSLOCK, 0).kind, KeyAction::Kind::none);
}

TEST(SdlKeys, TextGivesCharacterWordsWithUsScanCodes) {
  EXPECT_EQ(text_words("y", 0), (std::vector<uint16_t>{0x1579}));
  // The case comes from the text, not from the modifiers: 'b' stays 62h although Shift is held.
  EXPECT_EQ(text_words("Ab ", KMOD_LSHIFT), (std::vector<uint16_t>{0x1E41, 0x3062, 0x3920}));
  EXPECT_EQ(text_words("*", 0), (std::vector<uint16_t>{0x092A}));
  // Code page 437 characters without a US key: the character alone.
  EXPECT_EQ(text_words("\xC3\xA9", 0), (std::vector<uint16_t>{0x0082}));  // é
  // No glyph, or broken UTF-8: dropped.
  EXPECT_TRUE(text_words("\xE2\x82\xAC", 0).empty());  // €
  // C3h opens a two-byte UTF-8 sequence whose second byte is missing here.
  EXPECT_TRUE(text_words("\xC3", 0).empty());
  // Text typed with Ctrl or Alt held came as the key press's word.
  EXPECT_TRUE(text_words("s", KMOD_LALT).empty());
  EXPECT_TRUE(text_words("c", KMOD_LCTRL).empty());
  // AltGr sets an Alt bit too, so the mode switch has to let its text through; '@' sits on the US
  // 2 key, scan code 03h.
  EXPECT_EQ(text_words("@", KMOD_RALT | KMOD_MODE), (std::vector<uint16_t>{0x0340}));
}

// SDL events as the window delivers them.
SDL_Event key_down(SDL_Keycode key, uint16_t mods, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mods;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event key_up(SDL_Keycode key, uint16_t mods) {
  // The modifiers are those at the moment of the release, so they may lack one that was let go
  // earlier.
  SDL_Event e = key_down(key, mods);
  e.type = SDL_KEYUP;
  return e;
}
SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // SDL's text field is a fixed array; snprintf cuts longer text to fit and ends it with a zero.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  return e;
}

// The key words a sequence of events gives.
std::vector<uint16_t> words_of(const std::vector<SDL_Event>& events) {
  // One object takes the whole sequence, since a press can decide what becomes of a text several
  // events later.
  KeyEvents keys;
  std::vector<uint16_t> words;
  for (const SDL_Event& e : events)
    for (const KeyAction& a : keys.take(e)) {
      EXPECT_EQ(a.kind, KeyAction::Kind::word);
      words.push_back(a.word);
    }
  return words;
}

TEST(SdlKeys, EachPressGivesOneWordWhateverTheEventOrder) {
  const SDL_Event alt_down = key_down(SDLK_LALT, KMOD_LALT);
  const SDL_Event alt_up = key_up(SDLK_LALT, 0);
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<uint16_t> words;
  };
  // Alt-R is 1300h, scan code 13h without a character, and a plain r is 1372h. An SDL text event
  // holds no modifiers, so when "r" arrives after both releases, only the remembered press tells
  // that it belongs to Alt-R and must be dropped. That memory has to end with the next press, or
  // the plain r that follows an Alt-R without text would be lost.
  const Case cases[] = {
      {"slow Alt-R: text before the release",
       {alt_down, key_down(SDLK_r, KMOD_LALT), text("r"), key_up(SDLK_r, KMOD_LALT), alt_up},
       {0x1300}},
      {"quick Alt-R: the release before the text",
       {alt_down, key_down(SDLK_r, KMOD_LALT), key_up(SDLK_r, KMOD_LALT), alt_up, text("r")},
       {0x1300}},
      {"quick Alt-R: Alt released before the letter",
       {alt_down, key_down(SDLK_r, KMOD_LALT), alt_up, key_up(SDLK_r, 0), text("r")},
       {0x1300}},
      {"Alt-R without text, then a plain r",
       {key_down(SDLK_r, KMOD_LALT), key_up(SDLK_r, KMOD_LALT), key_down(SDLK_r, 0), text("r"),
        key_up(SDLK_r, 0)},
       {0x1300, 0x1372}},
      {"plain r: text before the release",
       {key_down(SDLK_r, 0), text("r"), key_up(SDLK_r, 0)},
       {0x1372}},
      {"plain r: the release before the text",
       {key_down(SDLK_r, 0), key_up(SDLK_r, 0), text("r")},
       {0x1372}},
      {"ten quick Alt-R presses",
       [&] {
         // Alt stays down throughout and each r is released before its text comes, so ten late
         // texts have to be dropped, one for each press.
         std::vector<SDL_Event> ev{alt_down};
         for (int i = 0; i < 10; ++i) {
           ev.push_back(key_down(SDLK_r, KMOD_LALT));
           ev.push_back(key_up(SDLK_r, KMOD_LALT));
           ev.push_back(text("r"));
         }
         ev.push_back(alt_up);
         return ev;
       }(),
       std::vector<uint16_t>(10, 0x1300)},
      {"Ctrl-C with its control text",
       {key_down(SDLK_c, KMOD_LCTRL), text("c"), key_up(SDLK_c, KMOD_LCTRL)},
       {0x2E03}},
      {"Alt-Space", {key_down(SDLK_SPACE, KMOD_LALT), key_up(SDLK_SPACE, 0), text(" ")}, {0x3920}},
      {"Up, then typed text",
       {key_down(SDLK_UP, 0), key_up(SDLK_UP, 0), key_down(SDLK_x, 0), text("x")},
       {0x4800, 0x2D78}},
      {"AltGr types its character",
       {key_down(SDLK_q, KMOD_RALT | KMOD_MODE), text("@"), key_up(SDLK_q, KMOD_RALT | KMOD_MODE)},
       {0x0340}},
      {"shifted letter",
       {key_down(SDLK_a, KMOD_LSHIFT), key_up(SDLK_a, KMOD_LSHIFT), text("A")},
       {0x1E41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(words_of(c.events), c.words);
  }
}

TEST(SdlKeys, HostKeysFromEvents) {
  KeyEvents keys;
  // The same object takes the events below, so the repeat and the text are judged in the light of
  // this press.
  std::vector<KeyAction> a = keys.take(key_down(SDLK_RETURN, KMOD_LALT));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, KeyAction::Kind::fullscreen);
  // A held Alt-Enter toggles once, and its text (if any) is not typed.
  EXPECT_TRUE(keys.take(key_down(SDLK_RETURN, KMOD_LALT, true)).empty());
  EXPECT_TRUE(keys.take(text("\r")).empty());
  a = keys.take(key_down(SDLK_PAUSE, 0));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, KeyAction::Kind::interrupt);
  // Events that are not keys give nothing.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  EXPECT_TRUE(keys.take(motion).empty());
}

}  // namespace
