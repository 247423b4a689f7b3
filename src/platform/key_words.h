#pragma once
// The key words of the PC keyboard (scan code << 8 | character), as BIOS
// keyboard service 00h returns them for a US keyboard. Every host turns its
// own key events into these words through this table.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

enum class Modifier { none, shift, ctrl, alt };

// A named key ("Esc", "F1", "PgDn", ...) with a modifier, or a letter or
// digit with Ctrl or Alt; nullopt when the combination gives no key word.
std::optional<uint16_t> named_key_word(std::string_view name, Modifier modifier);
// A typed character (printable ASCII, Enter, Tab, Backspace, Esc) with the
// scan code of its key: 'y' is 1579h.
std::optional<uint16_t> char_key_word(char ch);
// The word of a letter or digit with Ctrl or Alt ('c' with ctrl: 2E03h).
std::optional<uint16_t> modified_char_word(char ch, Modifier modifier);

}  // namespace platform
