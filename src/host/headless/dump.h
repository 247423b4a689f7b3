#pragma once
// Screen dumps: a text screen as NNNN.txt (UTF-8 glyphs) with NNNN.attr
// (attribute bytes in hex), a graphics screen as NNNN.png (8-bit indexed,
// the DAC's palette expanded to 8 bits).

#include <string>

#include "platform/host.h"

namespace host {

// Writes dump number `index` of `view` into `dir`; false when a file could
// not be written.
bool write_dump(const std::string& dir, int index, const platform::ScreenView& view);
// The text rows of a text screen, one line a row.
std::string text_dump(const platform::ScreenView& view);
std::string attr_dump(const platform::ScreenView& view);
// Writes an 8-bit indexed PNG.
bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t* palette_rgb8, int palette_entries);

}  // namespace host
