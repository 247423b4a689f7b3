// Writing display driver files.
#include "mkdrv/drv_writer.h"

#include <cstdio>
#include <cstring>

namespace drvfile {

namespace {

// Builds a display driver file in memory as one byte vector. Fixed-offset tables fill the first
// 263 bytes; the shared object's name and the function names follow as NUL-ended strings. Each
// entry slot written holds the file offset of its function name, so the tables are sized first and
// the slots filled in as the strings are appended.
constexpr size_t kEntryTable = 9;
constexpr size_t kVideoSegment = 65;
constexpr size_t kVersionMajor = 69;
constexpr size_t kVersionMinor = 71;
constexpr size_t kName = 81;
constexpr size_t kNameRoom = 125 - 81;  // the name's 32 bytes and the unused bytes after them
constexpr size_t kAvailability = 125;
constexpr size_t kWidths = 131;
constexpr size_t kHeights = 143;
constexpr size_t kRowNames = 155;
constexpr size_t kRowNameBytes = 18;
constexpr size_t kTablesEnd = 263;

// Entry names, by entry number; 8 to 11 have none.
constexpr std::array<const char*, 14> kEntryNames = {
    "detect", "setMode", "setPalette", "clearScreen", "putPixel", "drawRow", "drawScaledRow",
    "spare",  nullptr,   nullptr,      nullptr,       nullptr,    "init",    "shutdown"};

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  // Low byte first: 0xA000 is stored as 00 A0.
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Copies text into a field of `room` bytes; the NUL follows when it fits.
void put_text(std::vector<uint8_t>& out, size_t at, size_t room, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), std::min(text.size(), room));
}

}  // namespace

int entry_number(std::string_view name) {
  // The null test comes first because a string_view cannot be compared with a null pointer.
  for (size_t i = 0; i < kEntryNames.size(); ++i)
    if (kEntryNames[i] && name == kEntryNames[i]) return static_cast<int>(i);
  return -1;
}

std::string mode_name(int width, int height) {
  char text[32];
  std::snprintf(text, sizeof text, "%d x %d x 256", width, height);
  std::string name = text;
  // Pads only, never cuts: "320 x 200 x 256" has 15 characters and gains two blanks.
  if (name.size() < 17) name.resize(17, ' ');
  return name;
}

std::vector<uint8_t> encode_driver_file(const DriverLayout& layout) {
  // The zero fill supplies the NULs after short texts and leaves entries without a function at 0.
  std::vector<uint8_t> out(kTablesEnd, 0);
  put_text(out, 0, 9, layout.signature);
  put16(out, kVideoSegment, layout.videoSegment);
  put16(out, kVersionMajor, static_cast<uint16_t>(layout.versionMajor));
  put16(out, kVersionMinor, static_cast<uint16_t>(layout.versionMinor));
  put_text(out, kName, kNameRoom, layout.name);
  for (size_t i = 0; i < layout.rows.size(); ++i) {
    const RowLayout& row = layout.rows[i];
    out[kAvailability + i] = row.bankFactor;
    put16(out, kWidths + i * 2, static_cast<uint16_t>(row.width));
    put16(out, kHeights + i * 2, static_cast<uint16_t>(row.height));
    put_text(out, kRowNames + i * kRowNameBytes, kRowNameBytes, row.name);
  }
  // No offset to this name is stored; it must stay first after the tables, at byte 263.
  out.insert(out.end(), layout.sharedObject.begin(), layout.sharedObject.end());
  out.push_back(0);
  for (const auto& [number, function] : layout.entries) {
    if (number < 0 || number >= 14) continue;
    size_t at = kEntryTable + static_cast<size_t>(number) * 4;
    // Taken before the append, so it is where the name will start: after a 7-character object
    // name, 263 + 7 + 1 = 271.
    put16(out, at, static_cast<uint16_t>(out.size()));
    put16(out, at + 2, 0);
    out.insert(out.end(), function.begin(), function.end());
    out.push_back(0);
  }
  if (out.size() < layout.padTo) out.resize(layout.padTo, 0);
  return out;
}

}  // namespace drvfile
