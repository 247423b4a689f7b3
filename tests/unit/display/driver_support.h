#pragma once
// Helpers of the display driver tests: DRV files for the tests' probe
// driver and the shipped one, and a side-file directory to put them in.

#include <fstream>
#include <sstream>
#include <string>

#include "mkdrv/drv_writer.h"
#include "support/temp_dir.h"

namespace driver_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string as_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The probe driver (tests/drivers/probe.c) with every entry it offers and
// rows 64 * (i + 1) x 48 * (i + 1), all available.
inline drvfile::DriverLayout probe_layout() {
  drvfile::DriverLayout layout;
  layout.name = "Probe driver";
  layout.versionMajor = 2;
  layout.versionMinor = 5;
  layout.videoSegment = 0xB123;
  layout.sharedObject = "probe.so";
  layout.entries = {{0, "probe_detect"},       {1, "probe_set_mode"}, {2, "probe_set_palette"},
                    {3, "probe_clear_screen"}, {5, "probe_draw_row"}, {6, "probe_draw_scaled_row"},
                    {12, "probe_init"},        {13, "probe_shutdown"}};
  for (int i = 0; i < 6; ++i)
    layout.rows[static_cast<size_t>(i)] = {1, 64 * (i + 1), 48 * (i + 1),
                                           "probe row " + std::to_string(i)};
  return layout;
}

// Copies the shared objects a test needs into `home`.
inline void copy_probe(const skimmo_test::TempDir& home) {
  home.write("probe.so", read_file(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/probe.so"));
}
inline void copy_shipped(const skimmo_test::TempDir& home) {
  for (const char* name : {"SKIMMO.DRV", "skimmo-wide.so"})
    home.write(name, read_file(std::string(SKIMMO_DRIVERS_DIR) + "/" + name));
}

}  // namespace driver_test
