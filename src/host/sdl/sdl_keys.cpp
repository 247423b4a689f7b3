// The one table from SDL keys to the PC's named keys; the key words
// themselves come from the platform's key-word table.
#include "host/sdl/sdl_keys.h"

#include <array>

#include "platform/cp437.h"
#include "platform/key_words.h"

namespace host::sdl {

namespace {

// SDL key codes of the keys that have a name in the key-word table. The
// keypad's keys are the cursor keys while Num Lock is off.
struct SdlNamedKey {
  SDL_Keycode key;        // SDL key code
  std::string_view name;  // name in the platform's key-word table
  bool keypad;            // a keypad key: a digit with Num Lock on
};
// key               name         keypad
constexpr std::array<SdlNamedKey, 38> kSdlKeys = {{
    {SDLK_ESCAPE, "Esc", false},
    {SDLK_RETURN, "Enter", false},
    {SDLK_KP_ENTER, "Enter", false},
    {SDLK_TAB, "Tab", false},
    {SDLK_BACKSPACE, "Backspace", false},
    {SDLK_UP, "Up", false},
    {SDLK_DOWN, "Down", false},
    {SDLK_LEFT, "Left", false},
    {SDLK_RIGHT, "Right", false},
    {SDLK_HOME, "Home", false},
    {SDLK_END, "End", false},
    {SDLK_PAGEUP, "PgUp", false},
    {SDLK_PAGEDOWN, "PgDn", false},
    {SDLK_INSERT, "Ins", false},
    {SDLK_DELETE, "Del", false},
    {SDLK_F1, "F1", false},
    {SDLK_F2, "F2", false},
    {SDLK_F3, "F3", false},
    {SDLK_F4, "F4", false},
    {SDLK_F5, "F5", false},
    {SDLK_F6, "F6", false},
    {SDLK_F7, "F7", false},
    {SDLK_F8, "F8", false},
    {SDLK_F9, "F9", false},
    {SDLK_F10, "F10", false},
    {SDLK_F11, "F11", false},
    {SDLK_F12, "F12", false},
    {SDLK_KP_8, "Up", true},
    {SDLK_KP_2, "Down", true},
    {SDLK_KP_4, "Left", true},
    {SDLK_KP_6, "Right", true},
    {SDLK_KP_7, "Home", true},
    {SDLK_KP_1, "End", true},
    {SDLK_KP_9, "PgUp", true},
    {SDLK_KP_3, "PgDn", true},
    {SDLK_KP_0, "Ins", true},
    {SDLK_KP_PERIOD, "Del", true},
    {SDLK_SPACE, "Space", false},
}};
static_assert(kSdlKeys.size() == 38);

// Left Alt is Alt; right Alt is Alt unless it is the AltGr of a layout
// (which reports the mode switch with it) and types characters.
bool alt_held(uint16_t mods) {
  return (mods & KMOD_LALT) || ((mods & KMOD_RALT) && !(mods & KMOD_MODE));
}

platform::Modifier modifier_of(uint16_t mods) {
  if (alt_held(mods)) return platform::Modifier::alt;
  if (mods & KMOD_CTRL) return platform::Modifier::ctrl;
  if (mods & KMOD_SHIFT) return platform::Modifier::shift;
  return platform::Modifier::none;
}

KeyAction word_action(std::optional<uint16_t> word) {
  if (!word) return {};
  return {KeyAction::Kind::word, *word};
}

}  // namespace

KeyAction key_action(SDL_Keycode key, uint16_t mods) {
  const platform::Modifier modifier = modifier_of(mods);
  if (key == SDLK_PAUSE || key == SDLK_CANCEL) return {KeyAction::Kind::interrupt, 0};
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && modifier == platform::Modifier::alt)
    return {KeyAction::Kind::fullscreen, 0};
  for (const SdlNamedKey& k : kSdlKeys) {
    if (k.key != key) continue;
    // With Num Lock on, the keypad's digits arrive as typed text.
    if (k.keypad && (mods & KMOD_NUM)) return {};
    // A plain or shifted Space is typed text.
    if (key == SDLK_SPACE &&
        (modifier == platform::Modifier::none || modifier == platform::Modifier::shift))
      return {};
    return word_action(platform::named_key_word(k.name, modifier));
  }
  // Letters and digits with Ctrl or Alt; typed characters come as text.
  if ((modifier == platform::Modifier::ctrl || modifier == platform::Modifier::alt) &&
      ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)))
    return word_action(platform::modified_char_word(static_cast<char>(key), modifier));
  return {};
}

std::vector<uint16_t> text_words(std::string_view utf8, uint16_t mods) {
  std::vector<uint16_t> words;
  if ((mods & KMOD_CTRL) || alt_held(mods)) return words;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    ++i;
    if (more < 0) continue;
    char32_t ch = more == 0 ? c : c & (0x3F >> more);
    bool broken = false;
    for (int k = 0; k < more; ++k, ++i) {
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      ch = ch << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    if (broken) continue;
    if (ch < 0x80) {
      if (auto word = platform::char_key_word(static_cast<char>(ch))) words.push_back(*word);
    } else if (auto byte = platform::unicode_to_cp437(ch)) {
      // A character of code page 437 that the US keyboard has no key for.
      words.push_back(*byte);
    }
  }
  return words;
}

std::vector<KeyAction> KeyEvents::take(const SDL_Event& event) {
  std::vector<KeyAction> actions;
  if (event.type == SDL_KEYDOWN) {
    const SDL_Keysym& sym = event.key.keysym;
    KeyAction action = key_action(sym.sym, sym.mod);
    // Only a key that would type text sends text; every key press decides
    // anew whether the text that follows it is typed.
    drop_text_ = action.kind != KeyAction::Kind::none;
    if (action.kind == KeyAction::Kind::fullscreen && event.key.repeat) return actions;
    if (action.kind != KeyAction::Kind::none) actions.push_back(action);
  } else if (event.type == SDL_TEXTINPUT) {
    if (drop_text_) {
      drop_text_ = false;
      return actions;
    }
    for (uint16_t word : text_words(event.text.text, 0))
      actions.push_back({KeyAction::Kind::word, word});
  }
  return actions;
}

}  // namespace host::sdl
