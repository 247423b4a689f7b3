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
// A file or directory name as code page 437 bytes, the same on every screen:
// as host_text_to_cp437, but a control character (below 20h, and 7Fh) keeps
// its byte, to be shown as that byte's glyph (BEL as a bullet), never obeyed.
std::string name_to_cp437(std::string_view name);
// Code page 437 bytes as the UTF-8 text of their glyphs (0 as a blank): no
// control character can come out of it.
std::string cp437_glyphs_to_utf8(std::string_view cp437);

}  // namespace platform
