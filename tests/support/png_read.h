#pragma once
// Reading PNG files in tests: dumps (8-bit indexed) and reference pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace skimmo_test {

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height, 8-bit indexed PNGs only
  std::vector<uint8_t> palette;  // 256 * 3, 8-bit indexed PNGs only
  std::vector<uint8_t> rgb;      // width * height * 3, always
  bool indexed() const { return !indices.empty(); }
};
// Reads any PNG; false when the file cannot be read as one.
bool read_png(const std::string& path, Png* png);

}  // namespace skimmo_test
