// The machine profile: SKIMMO_MACHINE's comma-separated settings.
#include "platform/machine.h"

#include <charconv>
#include <cstdlib>

namespace platform {

// Turns a comma-separated text of key=value settings into a MachineProfile. Parsing starts from
// the struct's defaults and hands each item to apply, which checks the value and writes the
// matching field, so a later item overrides an earlier one and a setting left out keeps its
// default. Rejected items are collected by their text while the others still take effect. The
// result goes back to the caller; parsing does not touch machine_state.
MachineState machine_state;

namespace {

bool parse_int(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The number must use up the whole text: "12x" is refused, though *value then already holds 12.
  return ec == std::errc() && end == text.data() + text.size();
}

// A size in bytes, K or M ("640K", "32M", "65536").
bool parse_size(std::string_view text, int64_t* bytes) {
  int64_t scale = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1024 * 1024;
  if (scale != 1) text.remove_suffix(1);
  int64_t value = 0;
  // The limit of 2^40 applies before scaling; times 1024 * 1024 that gives at most 2^60, so the
  // product fits int64_t.
  if (!parse_int(text, &value) || value < 0 || value > (int64_t{1} << 40)) return false;
  *bytes = value * scale;
  return true;
}

// A VESA mode number written in hex without prefix ("101"), its list index or -1.
int vesa_index(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // A leftover character refuses the text: "0x101" reads 0 and stops at the x.
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  for (size_t i = 0; i < kVesaModes.size(); ++i)
    if (kVesaModes[i] == value) return static_cast<int>(i);
  return -1;
}

bool apply(MachineProfile& p, std::string_view key, std::string_view value) {
  int64_t n = 0;
  if (key == "mode") {
    if (!parse_int(value, &n) || (n != 1 && n != 3 && n != 7 && n != 64)) return false;
    p.start_mode = static_cast<int>(n);
  } else if (key == "vga" || key == "mouse") {
    if (value != "0" && value != "1") return false;
    (key == "vga" ? p.vga : p.mouse) = value == "1";
  } else if (key == "vesa") {
    // The list replaces the default set instead of adding to it: "101+103" leaves only indexes 1
    // and 2 offered.
    p.vesa_offered.fill(false);
    if (value == "none") {
      p.vesa_bios = false;
      return true;
    }
    p.vesa_bios = true;
    size_t start = 0;
    // The <= lets an empty last piece through, so "101+" and an empty value reach vesa_index and
    // are refused.
    while (start <= value.size()) {
      size_t plus = value.find('+', start);
      if (plus == std::string_view::npos) plus = value.size();
      int index = vesa_index(value.substr(start, plus - start));
      if (index < 0) return false;
      p.vesa_offered[index] = true;
      start = plus + 1;
    }
  } else if (key == "gran") {
    // "64" for every mode, or "105:4" for one.
    size_t colon = value.find(':');
    // For "105:4" the colon is at 3, the amount is "4" and only index 3 changes.
    std::string_view amount = colon == std::string_view::npos ? value : value.substr(colon + 1);
    if (!parse_int(amount, &n) || n < 0 || n > 32767) return false;
    if (colon == std::string_view::npos) {
      p.granularity_kb.fill(static_cast<int>(n));
    } else {
      int index = vesa_index(value.substr(0, colon));
      if (index < 0) return false;
      p.granularity_kb[index] = static_cast<int>(n);
    }
  } else if (key == "vram") {
    if (!parse_int(value, &n) || n < 256 || n > 65536) return false;
    p.vram_kb = static_cast<int>(n);
  } else if (key == "oem") {
    p.oem = std::string(value.substr(0, 200));
  } else if (key == "conv") {
    if (!parse_size(value, &p.conv_cap)) return false;
  } else if (key == "xms") {
    if (!parse_size(value, &p.xms_bytes)) return false;
  } else if (key == "ems") {
    if (!parse_size(value, &p.ems_bytes)) return false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

MachineProfile parse_machine_profile(std::string_view text, std::string* error) {
  MachineProfile profile;
  if (error) error->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    // Doubled or leading commas are skipped without being reported.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    bool ok =
        eq != std::string_view::npos && apply(profile, item.substr(0, eq), item.substr(eq + 1));
    if (!ok && error) {
      if (!error->empty()) *error += ", ";
      *error += std::string(item);
    }
  }
  return profile;
}

}  // namespace platform
