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

}  // namespace host::sdl
