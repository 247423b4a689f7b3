#pragma once
// Code page 437: the glyphs of the PC's text screen, as Unicode.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The Unicode character of a code page 437 byte's glyph (control codes
// included: 01h is a smiling face); 0 shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);
// The code page 437 byte whose glyph is `ch`, if any.
std::optional<uint8_t> unicode_to_cp437(char32_t ch);
// Appends `ch` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t ch);
// Host text (UTF-8 where valid) as code page 437 bytes: characters without a
// glyph, invalid bytes and control characters become "?".
std::string host_text_to_cp437(std::string_view text);

}  // namespace platform
