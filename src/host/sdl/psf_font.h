#pragma once
// PC console fonts in PSF (versions 1 and 2, plain or gzip-compressed) with
// their Unicode tables, arranged as the 256 glyphs of code page 437.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host::sdl {

// 256 glyphs of code page 437, 8 pixels wide, `height` rows each; a row is
// one byte, bit 7 the leftmost pixel.
struct Cp437Font {
  int height = 0;
  std::array<std::vector<uint8_t>, 256> glyphs;
  bool empty() const { return height == 0; }
};

// A PSF font as stored: its glyphs and, per glyph, the Unicode characters
// its table gives it.
struct PsfFont {
  int width = 8;
  int height = 0;
  int bytes_per_row = 1;
  std::vector<std::vector<uint8_t>> glyphs;    // glyph bitmaps, rows of bytes_per_row bytes
  std::vector<std::vector<char32_t>> unicode;  // per glyph; empty when the font has no table
};

// Parses PSF bytes (uncompressed); false with `error` set when they are not
// a font this reader takes (8 pixels wide).
bool parse_psf(const std::vector<uint8_t>& bytes, PsfFont* font, std::string* error);
// Reads a file, gunzipping it when it is compressed.
bool read_font_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// The code page 437 arrangement of a font through its Unicode table: the
// glyph of each byte is the one whose table lists that byte's character; a
// font without a table is taken in its own order. `rows` keeps the first
// rows of each glyph (0: all). A character the font lacks shows blank.
Cp437Font to_cp437(const PsfFont& font, int rows);
// The console font of the text modes: console-data's default8x16, or
// default8x9 cut to 8 rows for the 50-row mode.
Cp437Font load_console_font(int cell_height, std::string* error);

}  // namespace host::sdl
