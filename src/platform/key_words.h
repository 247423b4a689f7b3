#pragma once
// The key words of the PC keyboard (scan code << 8 | character), as BIOS
// keyboard service 00h returns them for a US keyboard. Every host turns its
// own key events into these words through this table, and the program's
// key constants are taken from it at compile time.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text_case.h"

namespace platform {

enum class Modifier { none, shift, ctrl, alt };

// The tables behind the functions below.
namespace key_table {

struct NamedKey {
  std::string_view name;  // the key's name in scripts and tables
  uint16_t plain;         // word without modifier
  uint16_t shift;         // with Shift (0: as plain)
  uint16_t ctrl;          // with Ctrl (0: no word)
  uint16_t alt;           // with Alt (0: no word)
};

// name          plain    shift    ctrl     alt
// clang-format off
constexpr std::array<NamedKey, 28> kNamedKeys = {{
    {"Esc", 0x011B, 0x011B, 0x011B, 0x0100},
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {"Tab", 0x0F09, 0x0F00, 0x9400, 0xA500},
    {"Space", 0x3920, 0x3920, 0x3920, 0x3920},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {"Up", 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", 0x5000, 0x5000, 0x9100, 0xA000},
    {"Left", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Right", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"Home", 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"PgUp", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", 0x5100, 0x5100, 0x7600, 0xA100},
    {"Ins", 0x5200, 0x5200, 0x9200, 0xA200},
    {"Del", 0x5300, 0x5300, 0x9300, 0xA300},
    {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},
    {"Pause", 0x0000, 0x0000, 0x0000, 0x0000},
}};
// clang-format on
static_assert(kNamedKeys.size() == 28);

// Scan codes of the printable ASCII characters 20h to 7Eh on a US keyboard.
constexpr std::array<uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

}  // namespace key_table

// A typed character (printable ASCII, Enter, Tab, Backspace, Esc) with the
// scan code of its key: 'y' is 1579h.
constexpr std::optional<uint16_t> char_key_word(char ch) {
  switch (ch) {
    case '\r':
    case '\n':
      return 0x1C0D;
    case '\t':
      return 0x0F09;
    case '\b':
      return 0x0E08;
    case 0x1B:
      return 0x011B;
    default:
      break;
  }
  if (ch < 0x20 || ch > 0x7E) return std::nullopt;
  return static_cast<uint16_t>(key_table::kAsciiScan[static_cast<size_t>(ch - 0x20)] << 8 |
                               static_cast<uint8_t>(ch));
}

// The word of a letter or digit with Ctrl or Alt ('c' with ctrl: 2E03h).
constexpr std::optional<uint16_t> modified_char_word(char ch, Modifier modifier) {
  auto lower = lower_case(ch);
  if (lower >= 'a' && lower <= 'z') {
    uint16_t scan = key_table::kAsciiScan[static_cast<size_t>(lower - 0x20)];
    if (modifier == Modifier::alt) return static_cast<uint16_t>(scan << 8);
    if (modifier == Modifier::ctrl) return static_cast<uint16_t>(scan << 8 | (lower - 'a' + 1));
    return char_key_word(modifier == Modifier::shift ? upper_case(lower) : lower);
  }
  if (ch >= '0' && ch <= '9') {
    // Alt with a top-row digit gives 78h (1) to 81h (0); Ctrl-2 gives NUL, Ctrl-6 RS.
    int index = ch == '0' ? 9 : ch - '1';
    if (modifier == Modifier::alt) return static_cast<uint16_t>((0x78 + index) << 8);
    if (modifier == Modifier::ctrl) {
      if (ch == '2') return 0x0300;
      if (ch == '6') return 0x071E;
      return std::nullopt;
    }
    return char_key_word(ch);
  }
  return std::nullopt;
}

// A named key ("Esc", "F1", "PgDn", ...) with a modifier, or a letter or
// digit with Ctrl or Alt; nullopt when the combination gives no key word.
constexpr std::optional<uint16_t> named_key_word(std::string_view name, Modifier modifier) {
  for (const key_table::NamedKey& key : key_table::kNamedKeys) {
    if (!equal_case_blind(key.name, name) || key.plain == 0) continue;
    uint16_t word = key.plain;
    if (modifier == Modifier::shift) word = key.shift ? key.shift : key.plain;
    if (modifier == Modifier::ctrl) word = key.ctrl;
    if (modifier == Modifier::alt) word = key.alt;
    if (word == 0) return std::nullopt;
    return word;
  }
  if (name.size() == 1) return modified_char_word(name[0], modifier);
  return std::nullopt;
}

}  // namespace platform
