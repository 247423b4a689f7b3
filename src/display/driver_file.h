#pragma once
// The display driver file (SKIMMO.DRV): its layout, and the one check that
// every DRV file passes before anything of it is used. The check takes the
// file's bytes alone, so a fuzz target can call it as the loader does.
//
// Layout (offsets from the start of the file, 16-bit values little-endian):
//   0    9  signature "SKMPX_DRV" (the first 8 compared)
//   9   56  entry table: 14 entries of 4 bytes, offset word then segment word;
//           the offset word is the file offset of the NUL-terminated name of
//           the C function the entry calls; all four bytes zero: no entry
//  65    2  video segment
//  67    2  not read
//  69    2  version major
//  71    2  version minor
//  73    8  not read
//  81   32  driver name, NUL-terminated, at most 31 characters
// 125    6  availability (bankFactor) per mode row, 0 = unavailable
// 131   12  width per row
// 143   12  height per row
// 155  108  six row names of 18 bytes, NUL-terminated
// 263       the NUL-terminated plain file name of the shared object beside
//           the DRV file; then anything (the function names, as a rule)

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace display {

inline constexpr size_t kDriverSignatureCompared = 8;
inline constexpr const char* kDriverSignature = "SKMPX_DRV";
inline constexpr size_t kDriverHeaderBytes = 9;
inline constexpr size_t kDriverEntryTable = 9;
inline constexpr int kDriverEntryCount = 14;
inline constexpr size_t kDriverVideoSegment = 65;
inline constexpr size_t kDriverVersionMajor = 69;
inline constexpr size_t kDriverVersionMinor = 71;
inline constexpr size_t kDriverName = 81;
inline constexpr size_t kDriverNameBytes = 32;  // 31 characters and a NUL
inline constexpr size_t kDriverAvailability = 125;
inline constexpr size_t kDriverWidths = 131;
inline constexpr size_t kDriverHeights = 143;
inline constexpr size_t kDriverRowNames = 155;
inline constexpr size_t kDriverRowNameBytes = 18;
inline constexpr size_t kDriverTablesEnd = 263;  // where the shared object's name begins
inline constexpr size_t kDriverMaxBytes = 65534;
inline constexpr int kDriverRows = 6;

// The entry numbers of the table.
enum class DriverEntry : int {
  detect = 0,
  setMode = 1,
  setPalette = 2,
  clearScreen = 3,
  putPixel = 4,
  drawRow = 5,
  drawScaledRow = 6,
  spare = 7,
  init = 12,
  shutdown = 13,
};
// The entries the loader finds in the shared object (8 to 11 are never read).
inline constexpr std::array<DriverEntry, 10> kDriverEntriesUsed = {
    DriverEntry::detect,        DriverEntry::setMode,  DriverEntry::setPalette,
    DriverEntry::clearScreen,   DriverEntry::putPixel, DriverEntry::drawRow,
    DriverEntry::drawScaledRow, DriverEntry::spare,    DriverEntry::init,
    DriverEntry::shutdown};

// One mode row as the file gives it.
struct DriverRow {
  uint8_t bankFactor = 0;  // 0: unavailable
  int16_t width = 0;
  int16_t height = 0;
  size_t nameOffset = 0;  // file offset of the row's NUL-terminated name
};

// What a DRV file holds, its texts pointing into the checked bytes.
struct DriverFile {
  // The function name of each entry; empty: no entry (entries 8 to 11 stay empty).
  std::array<std::string_view, kDriverEntryCount> functions{};
  uint16_t videoSegment = 0;
  int16_t versionMajor = 0;
  int16_t versionMinor = 0;
  std::string_view name;  // the driver's name
  std::array<DriverRow, kDriverRows> rows{};
  std::string_view sharedObject;  // plain file name of the shared object
};

// Why a DRV file is refused; each is "not a driver" to the user.
enum class DriverFileError {
  none,
  signature,      // the first 8 bytes are not "SKMPX_DR"
  too_short,      // shorter than the tables
  no_set_mode,    // entry 1 is zero: nothing could ever set a mode
  name,           // no NUL within the 32 bytes of the driver's name
  row_name,       // a row name without its NUL within its 18 bytes
  row_size,       // an available row whose size no frame can have
  entry,          // an entry's offset outside the file, or no function name there
  shared_object,  // no plain, NUL-terminated file name after the tables
};

// Checks `size` bytes of a DRV file and, when they are a driver, describes
// them in `out` (which may be null). Every offset and length is checked
// against `size` before it is read.
DriverFileError parse_driver_file(const uint8_t* bytes, size_t size, DriverFile* out);

}  // namespace display
