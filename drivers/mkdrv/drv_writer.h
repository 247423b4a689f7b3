#pragma once
// Writes display driver files (SKIMMO.DRV): the layout the loader reads,
// with the shared object's name and the function names after the tables.
// The build uses it for the shipped driver, the tests for their own.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drvfile {

struct RowLayout {
  uint8_t bankFactor = 0;  // 0: unavailable
  int width = 0;
  int height = 0;
  std::string name;  // up to 17 characters (a longer one is written without its NUL)
};

struct DriverLayout {
  std::string signature = "SKMPX_DRV";  // the first 9 bytes
  std::map<int, std::string> entries;   // entry number -> C function name
  uint16_t videoSegment = 0xA000;
  int16_t versionMajor = 1;
  int16_t versionMinor = 0;
  std::string name;  // up to 31 characters (a longer one loses its NUL)
  std::array<RowLayout, 6> rows;
  std::string sharedObject;  // plain file name of the shared object
  size_t padTo = 0;          // zeros appended up to this size
};

// The entry number of an entry name ("detect", "setMode", ... "shutdown"), -1 for others.
int entry_number(std::string_view name);
// A row name in the built-in rows' form, padded to 17: "1920 x 1080 x 256".
std::string mode_name(int width, int height);
std::vector<uint8_t> encode_driver_file(const DriverLayout& layout);

}  // namespace drvfile
