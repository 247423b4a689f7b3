#pragma once
// SDL key events as the PC keyboard's key words.

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host::sdl {

// What a key press means to the PC.
struct KeyAction {
  enum class Kind {
    none,        // no key word: the character comes as text input, or the key has none
    word,        // a key word for the keyboard buffer
    interrupt,   // Ctrl-Break
    fullscreen,  // Alt-Enter: the host's own key
  };
  Kind kind = Kind::none;
  uint16_t word = 0;
};

// A key press (SDL key code with the modifiers held).
KeyAction key_action(SDL_Keycode key, uint16_t modifiers);
// The key words of typed text (UTF-8); characters without a code page 437
// glyph are dropped. With Ctrl or Alt held the key press gave the word instead.
std::vector<uint16_t> text_words(std::string_view utf8, uint16_t modifiers);

// Key and text events in the order SDL delivers them, as key words. A key
// press decides Alt, Ctrl and Shift from its own modifier state (the state
// at the time the event is read may already have the Alt key released); the
// text event that belongs to a key press already turned into a key word is
// dropped, whether it comes before or after the key's release, so a quick
// Alt-R gives Alt-R alone and never a stray "r".
class KeyEvents {
 public:
  // The actions an event gives (empty for events that are not keys or text).
  std::vector<KeyAction> take(const SDL_Event& event);

 private:
  bool drop_text_ = false;  // the last key press gave a word: its text is not typed
};

}  // namespace host::sdl
