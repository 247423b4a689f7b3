// The configuration file of colours: lines "KEY (char) number" that set the
// keyed roles of the colour scheme, and the one that shows pictures as
// stored (ORIENTATION 0).
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "settings/settings.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace textui {

namespace {

// The keyed roles in the order their lines are tried.
struct ColourKey {
  std::string_view name;  // key as the file spells it, matched case-blind
  Role role;              // the role it sets
};
constexpr ColourKey kNamedColourKeys[] = {
    {"MAIN_TEXT", MAIN_TEXT},     {"HIGH_TEXT", HIGH_TEXT},     {"TITLE_TEXT", TITLE_TEXT},
    {"WIN_TEXT", WIN_TEXT},       {"DIS_TEXT", DIS_TEXT},       {"BRIGHT_TEXT", BRIGHT_TEXT},
    {"NORMAL_TEXT", NORMAL_TEXT}, {"SHADOW_TEXT", SHADOW_TEXT}, {"HELP_TEXT", HELP_TEXT},
    {"HOT_TEXT", HOT_TEXT},       {"DEL_TEXT", DEL_TEXT},       {"SEL_TEXT", SEL_TEXT},
    {"DIR_TEXT", DIR_TEXT},
};
static_assert(std::size(kNamedColourKeys) == 13);
// The named keys, then each format's list-colour key in the table's order.
constexpr auto colour_keys() {
  std::array<ColourKey, std::size(kNamedColourKeys) + image::kFormatCount> keys{};
  size_t n = 0;
  for (const ColourKey& key : kNamedColourKeys) keys[n++] = key;
  for (size_t i = 0; i < image::kFormatCount; ++i)
    keys[n++] = {image::kImageFormats[i].colourKey, list_role(i)};
  return keys;
}
constexpr auto kColourKeys = colour_keys();

// Each line is read up to this many characters; the rest comes as further lines.
constexpr int kLinePiece = 29;

bool is_space(char ch) {
  return std::isspace(static_cast<unsigned char>(ch)) != 0;
}
constexpr auto upper = platform::upper_case;

// The value of a digit in `base`, or -1.
int digit_value(char ch, int base) {
  int value = -1;
  if (ch >= '0' && ch <= '9')
    value = ch - '0';
  else if (ch >= 'a' && ch <= 'f')
    value = ch - 'a' + 10;
  else if (ch >= 'A' && ch <= 'F')
    value = ch - 'A' + 10;
  return value < base ? value : -1;
}

// Reads an integer as scanf's %i does from `at`: white space skipped, an
// optional sign, then hexadecimal after "0x", octal after "0", else decimal.
std::optional<int64_t> scan_integer(std::string_view text, size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '0') {
    base = 8;
    // "0x" counts as a prefix only when a hexadecimal digit follows it.
    if (at + 2 < text.size() && upper(text[at + 1]) == 'X' && digit_value(text[at + 2], 16) >= 0) {
      base = 16;
      at += 2;
    }
  }
  if (at >= text.size() || digit_value(text[at], base) < 0) return std::nullopt;
  // A line piece holds too few digits to reach past 64 bits; only the low
  // 8 bits are used in the end.
  uint64_t value = 0;
  for (; at < text.size() && digit_value(text[at], base) >= 0; ++at)
    value =
        value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(text[at], base));
  const auto magnitude = static_cast<int64_t>(value);
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<int64_t> match_colour_line(std::string_view line, std::string_view key) {
  // The pattern "KEY (char) %i": literal letters case-blind, each blank a run
  // of white space of any length.
  const std::string pattern = std::string(key) + " (char) ";
  size_t at = 0;
  for (char want : pattern) {
    if (want == ' ') {
      while (at < line.size() && is_space(line[at])) ++at;
      continue;
    }
    if (at >= line.size() || upper(line[at]) != upper(want)) return std::nullopt;
    ++at;
  }
  return scan_integer(line, at);
}

void load_configuration(const std::string& path) {
  platform::OutStream* errors = settings::error_stream();
  if (!platform::dos_access(path, 4)) {
    // The path as the host names it, where the user would put the file.
    const std::string host_path = platform::dos_to_host(path);
    platform::stream_write(errors, "Error loading configuration file:  \n\r");
    platform::stream_write_name(errors, host_path.empty() ? path : host_path);
    platform::stream_write(errors, "\n\rUsing default colors.\n\r");
    platform::delay_ms(700);
    return;
  }
  platform::File* file = platform::file_open(path, platform::FileMode::read_text);
  if (!file) {
    platform::stream_write(errors, "Error loading configuration file.  Using default colors.\n\r");
    return;
  }
  char piece[kLinePiece + 1];
  while (platform::file_gets(file, piece, sizeof piece)) {
    const std::string_view line(piece);
    if (line.starts_with('#')) continue;
    for (const ColourKey& key : kColourKeys)
      if (std::optional<int64_t> value = match_colour_line(line, key.name))
        colorScheme[key.role] = static_cast<uint8_t>(*value & 0xFF);
    // ORIENTATION 0: pictures shown as their files store them.
    if (std::optional<int64_t> value = match_colour_line(line, "ORIENTATION"); value && *value == 0)
      settings::set_turn_upright(false);
  }
  platform::file_close(file);
}

}  // namespace textui
