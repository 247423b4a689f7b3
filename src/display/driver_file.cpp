// The check of a display driver file's bytes.
#include "display/driver_file.h"

#include <cstring>

#include "platform/display_driver.h"

namespace display {

namespace {

// Low byte first: 0x07, 0x01 gives 0x0107, or 263. Nothing is checked here, so the caller must
// know that offset + 1 is inside the bytes.
uint16_t word_at(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The NUL-terminated text at `offset`, when its NUL lies before `limit`.
bool text_at(const uint8_t* bytes, size_t offset, size_t limit, std::string_view* text) {
  // Also keeps limit - offset from wrapping round to a huge length for memchr.
  if (offset >= limit) return false;
  const void* nul = std::memchr(bytes + offset, 0, limit - offset);
  // On failure *text is left alone. A NUL right at the offset is a success with an empty text, so
  // callers that need a name must test for that.
  if (!nul) return false;
  *text =
      std::string_view(reinterpret_cast<const char*>(bytes + offset),
                       static_cast<size_t>(static_cast<const uint8_t*>(nul) - (bytes + offset)));
  return true;
}

// A C function name: a letter or "_", then letters, digits and "_".
bool c_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    // Plain ASCII ranges, so the answer does not depend on the locale.
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    bool digit = ch >= '0' && ch <= '9';
    // "fn2" passes and "2fn" does not.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// A file name in one directory: nothing that could reach another one.
bool plain_file_name(std::string_view name) {
  // Only the whole names "." and ".." are refused for their dots; "a..b" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

// Writes *out only on success. The views in it point into `bytes`, so they last no longer than
// that buffer.
DriverFileError parse_driver_file(const uint8_t* bytes, size_t size, DriverFile* out) {
  if (!bytes || size < kDriverSignatureCompared ||
      std::memcmp(bytes, kDriverSignature, kDriverSignatureCompared) != 0)
    return DriverFileError::signature;
  // From here on the fixed tables can be read without further checks: the last row name ends at
  // 155 + 6 * 18 = 263.
  if (size < kDriverTablesEnd) return DriverFileError::too_short;

  DriverFile file;
  auto entry_bytes = [&](DriverEntry e) {
    return bytes + kDriverEntryTable + static_cast<size_t>(e) * 4;
  };
  // A loaded driver has no fallback for this entry: enter_graphics_mode reports an error when the
  // slot is empty.
  const uint8_t* set_mode = entry_bytes(DriverEntry::setMode);
  if (set_mode[0] == 0 && set_mode[1] == 0 && set_mode[2] == 0 && set_mode[3] == 0)
    return DriverFileError::no_set_mode;
  for (DriverEntry e : kDriverEntriesUsed) {
    const uint8_t* entry = entry_bytes(e);
    // The name stays empty, which find_function takes as no entry.
    if (entry[0] == 0 && entry[1] == 0 && entry[2] == 0 && entry[3] == 0) continue;
    std::string_view function;
    // The offset comes from the file and may be up to 65535, so it is checked against the real
    // size.
    if (!text_at(bytes, word_at(entry, 0), size, &function) || !c_identifier(function))
      return DriverFileError::entry;
    file.functions[static_cast<size_t>(e)] = function;
  }

  file.videoSegment = word_at(bytes, kDriverVideoSegment);
  file.versionMajor = static_cast<int16_t>(word_at(bytes, kDriverVersionMajor));
  file.versionMinor = static_cast<int16_t>(word_at(bytes, kDriverVersionMinor));
  if (!text_at(bytes, kDriverName, kDriverName + kDriverNameBytes, &file.name))
    return DriverFileError::name;

  for (int i = 0; i < kDriverRows; ++i) {
    DriverRow& row = file.rows[static_cast<size_t>(i)];
    row.bankFactor = bytes[kDriverAvailability + static_cast<size_t>(i)];
    row.width = static_cast<int16_t>(word_at(bytes, kDriverWidths + static_cast<size_t>(i) * 2));
    row.height = static_cast<int16_t>(word_at(bytes, kDriverHeights + static_cast<size_t>(i) * 2));
    row.nameOffset = kDriverRowNames + static_cast<size_t>(i) * kDriverRowNameBytes;
    std::string_view name;
    if (!text_at(bytes, row.nameOffset, row.nameOffset + kDriverRowNameBytes, &name))
      return DriverFileError::row_name;
    // An unavailable row may hold any size. The words are read as signed, so a width of 40000
    // becomes -25536 and is refused as less than 1.
    if (row.bankFactor != 0 && (row.width < 1 || row.width > SKIMMO_FRAME_MAX_WIDTH ||
                                row.height < 1 || row.height > SKIMMO_FRAME_MAX_HEIGHT))
      return DriverFileError::row_size;
  }

  if (!text_at(bytes, kDriverTablesEnd, size, &file.sharedObject) ||
      !plain_file_name(file.sharedObject))
    return DriverFileError::shared_object;
  if (out) *out = file;
  return DriverFileError::none;
}

}  // namespace display
