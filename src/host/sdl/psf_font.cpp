// Reading PC console fonts (PSF) and arranging them as code page 437.
#include "host/sdl/psf_font.h"

#include <zlib.h>

#include <cstring>
#include <map>

#include "platform/cp437.h"

namespace host::sdl {

namespace {

// Builds the 256 glyphs of a text mode from a font file. load_console_font picks the file by cell
// height, read_font_file brings in its bytes, parse_psf splits them into bitmaps and per-glyph
// character lists, and to_cp437 finds each byte's character in those lists. The two PSF versions
// differ in header and table encoding but end up in the same PsfFont. Errors travel as a false
// return with a text, until load_console_font answers with an empty font.
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01;     // 512 glyphs instead of 256
constexpr uint8_t kPsf1ModeHasTab = 0x02;  // a Unicode table follows the glyphs
constexpr uint8_t kPsf1ModeSeq = 0x04;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSeq = 0xFFFE;

constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasUnicodeTable = 0x01;
// UTF-8 never uses the bytes 0xFF and 0xFE, so neither marker can be mistaken for part of a
// character.
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2StartSeq = 0xFE;

constexpr const char* kFontDirectory = "/usr/share/consolefonts/";

// Each byte is widened before its shift; as a plain int, p[3] << 24 would reach the sign bit from
// 0x80 up.
uint32_t read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// One UTF-8 character of a PSF2 table; advances `i`. 0 for a broken one.
char32_t next_utf8(const std::vector<uint8_t>& b, size_t& i, size_t end) {
  uint8_t c = b[i++];
  // The lead byte tells how many bytes follow, and 0x3F >> more masks off its length bits. For C3
  // A9, C3 >> 5 is 6, so one follows; C3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
  int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0;
  char32_t ch = more == 0 ? c : c & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    // The byte that does not fit is left unread, so a separator that cuts a character short still
    // ends its glyph's list in parse_psf.
    if (i >= end || (b[i] & 0xC0) != 0x80) return 0;
    ch = ch << 6 | (b[i++] & 0x3F);
  }
  return ch;
}

}  // namespace

// The checks come before font is filled, so after a false return it is in its reset state.
bool parse_psf(const std::vector<uint8_t>& b, PsfFont* font, std::string* error) {
  *font = {};
  if (b.size() >= 4 && std::memcmp(b.data(), kPsf1Magic, 2) == 0) {
    const uint8_t mode = b[2];
    const int height = b[3];
    const size_t count = (mode & kPsf1Mode512) ? 512 : 256;
    if (height == 0) return fail(error, "PSF font with glyphs of no height");
    const size_t glyph_bytes = static_cast<size_t>(height);
    if (b.size() < 4 + count * glyph_bytes) return fail(error, "PSF font shorter than its glyphs");
    font->height = height;
    font->glyphs.resize(count);
    for (size_t g = 0; g < count; ++g)
      font->glyphs[g].assign(b.begin() + static_cast<long>(4 + g * glyph_bytes),
                             b.begin() + static_cast<long>(4 + (g + 1) * glyph_bytes));
    if (mode & (kPsf1ModeHasTab | kPsf1ModeSeq)) {
      font->unicode.resize(count);
      size_t i = 4 + count * glyph_bytes;
      // A table that ends early leaves the remaining glyphs without characters; an odd last byte
      // is ignored.
      for (size_t g = 0; g < count && i + 1 < b.size(); ++g) {
        bool in_sequence = false;
        while (i + 1 < b.size()) {
          auto u = static_cast<uint16_t>(b[i] | b[i + 1] << 8);
          i += 2;
          if (u == kPsf1Separator) break;
          if (u == kPsf1StartSeq) in_sequence = true;
          // Sequences (a character with combining marks) do not name one character.
          if (!in_sequence) font->unicode[g].push_back(u);
        }
      }
    }
    return true;
  }
  if (b.size() >= 32 && std::memcmp(b.data(), kPsf2Magic, 4) == 0) {
    const uint32_t header = read32(&b[8]), flags = read32(&b[12]), count = read32(&b[16]);
    const uint32_t glyph_bytes = read32(&b[20]), height = read32(&b[24]), width = read32(&b[28]);
    if (width != 8) return fail(error, "PSF font not 8 pixels wide");
    // At 8 pixels wide a row is one byte, so a glyph's size must equal its height. The limits hold
    // the bitmaps to 65536 * 64 bytes, 4 MiB.
    if (height == 0 || height > 64 || glyph_bytes != height || count == 0 || count > 65536)
      return fail(error, "PSF font with a bad header");
    // Testing header first keeps the unsigned subtraction from wrapping; glyph_bytes is not zero
    // here, as it equals height.
    if (header > b.size() || (b.size() - header) / glyph_bytes < count)
      return fail(error, "PSF font shorter than its glyphs");
    font->height = static_cast<int>(height);
    font->glyphs.resize(count);
    for (size_t g = 0; g < count; ++g)
      font->glyphs[g].assign(b.begin() + static_cast<long>(header + g * glyph_bytes),
                             b.begin() + static_cast<long>(header + (g + 1) * glyph_bytes));
    if (flags & kPsf2HasUnicodeTable) {
      font->unicode.resize(count);
      size_t i = header + static_cast<size_t>(count) * glyph_bytes;
      for (size_t g = 0; g < count && i < b.size(); ++g) {
        bool in_sequence = false;
        while (i < b.size()) {
          if (b[i] == kPsf2Separator) {
            ++i;
            break;
          }
          if (b[i] == kPsf2StartSeq) {
            ++i;
            in_sequence = true;
            continue;
          }
          char32_t ch = next_utf8(b, i, b.size());
          if (!in_sequence && ch) font->unicode[g].push_back(ch);
        }
      }
    }
    return true;
  }
  return fail(error, "not a PSF font");
}

bool read_font_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // gzread passes an uncompressed file through unchanged.
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return fail(error, "cannot open the font file");
  bytes->clear();
  uint8_t chunk[16384];
  for (;;) {
    int n = gzread(f, chunk, sizeof chunk);
    if (n < 0) {
      gzclose(f);
      return fail(error, "cannot read the font file");
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
    // Measured on the unpacked bytes, so a small compressed file cannot fill memory.
    if (bytes->size() > (size_t{1} << 22)) {
      gzclose(f);
      return fail(error, "font file too large");
    }
  }
  gzclose(f);
  return true;
}

Cp437Font to_cp437(const PsfFont& font, int rows) {
  Cp437Font out;
  out.height = rows > 0 && rows < font.height ? rows : font.height;
  std::map<char32_t, size_t> glyph_of;
  // emplace keeps the first entry, so of two glyphs listing the same character the lower-numbered
  // one is used.
  for (size_t g = 0; g < font.unicode.size(); ++g)
    for (char32_t ch : font.unicode[g]) glyph_of.emplace(ch, g);
  for (int byte = 0; byte < 256; ++byte) {
    std::vector<uint8_t> glyph(static_cast<size_t>(out.height), 0);
    // One past the last glyph stands for none found; the check before the copy then leaves the
    // glyph blank.
    size_t source = font.glyphs.size();
    if (font.unicode.empty()) {
      source = static_cast<size_t>(byte);
    } else if (char32_t ch = platform::cp437_to_unicode(static_cast<uint8_t>(byte)); ch != 0) {
      auto it = glyph_of.find(ch);
      if (it != glyph_of.end()) source = it->second;
    }
    if (source < font.glyphs.size())
      std::memcpy(glyph.data(), font.glyphs[source].data(), static_cast<size_t>(out.height));
    out.glyphs[static_cast<size_t>(byte)] = std::move(glyph);
  }
  return out;
}

Cp437Font load_console_font(int cell_height, std::string* error) {
  const bool small = cell_height <= 8;
  std::string path =
      std::string(kFontDirectory) + (small ? "default8x9.psf.gz" : "default8x16.psf.gz");
  std::vector<uint8_t> bytes;
  PsfFont font;
  std::string why;
  // The parse runs only after a successful read, so why holds the text of the step that failed.
  if (!read_font_file(path, &bytes, &why) || !parse_psf(bytes, &font, &why)) {
    if (error) *error = path + ": " + why + " (the console-data package holds it)";
    return {};
  }
  return to_cp437(font, small ? 8 : 16);
}

}  // namespace host::sdl
