// SDL key presses as the PC's key words, against the values the keyboard
// service gives.
#include "host/sdl/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

using host::sdl::key_action;
using host::sdl::KeyAction;
using host::sdl::text_words;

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
  EXPECT_EQ(key_action(SDLK_RETURN, KMOD_LALT).kind, KeyAction::Kind::fullscreen);
  EXPECT_EQ(key_action(SDLK_CAPSLOCK, 0).kind, KeyAction::Kind::none);
}

TEST(SdlKeys, TextGivesCharacterWordsWithUsScanCodes) {
  EXPECT_EQ(text_words("y", 0), (std::vector<uint16_t>{0x1579}));
  EXPECT_EQ(text_words("Ab ", KMOD_LSHIFT), (std::vector<uint16_t>{0x1E41, 0x3062, 0x3920}));
  EXPECT_EQ(text_words("*", 0), (std::vector<uint16_t>{0x092A}));
  // Code page 437 characters without a US key: the character alone.
  EXPECT_EQ(text_words("\xC3\xA9", 0), (std::vector<uint16_t>{0x0082}));  // é
  // No glyph, or broken UTF-8: dropped.
  EXPECT_TRUE(text_words("\xE2\x82\xAC", 0).empty());  // €
  EXPECT_TRUE(text_words("\xC3", 0).empty());
  // Text typed with Ctrl or Alt held came as the key press's word.
  EXPECT_TRUE(text_words("s", KMOD_LALT).empty());
  EXPECT_TRUE(text_words("c", KMOD_LCTRL).empty());
  EXPECT_EQ(text_words("@", KMOD_RALT | KMOD_MODE), (std::vector<uint16_t>{0x0340}));
}

}  // namespace
