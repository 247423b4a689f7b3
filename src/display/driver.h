#pragma once
// The display driver loader's own state, for the loader and its tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/driver_file.h"
#include "platform/display_driver.h"
#include "platform/plugin.h"

namespace display {

// The C functions the fix-up found, by entry.
struct DriverFunctions {
  skimmo_detect_fn detect = nullptr;
  skimmo_set_mode_fn setMode = nullptr;
  skimmo_set_palette_fn setPalette = nullptr;
  skimmo_clear_screen_fn clearScreen = nullptr;
  skimmo_put_pixel_fn putPixel = nullptr;
  skimmo_draw_row_fn drawRow = nullptr;
  skimmo_draw_scaled_row_fn drawScaledRow = nullptr;
  skimmo_spare_fn spare = nullptr;  // found, never called
  skimmo_init_fn init = nullptr;
  skimmo_shutdown_fn shutdown = nullptr;
};

struct DriverState {
  uint8_t* block = nullptr;       // the driver block: the file's bytes at their offsets
  size_t blockBytes = 0;          // its size, the file's length
  size_t loadedBytes = 0;         // the bytes of the file it holds
  std::array<char, 32> header{};  // the first 9 bytes, later the driver's name
  int16_t versionMajor = 0;
  int16_t versionMinor = 0;
  platform::Plugin* plugin = nullptr;  // the shared object beside the DRV file
  DriverFunctions functions;
};
extern DriverState driverState;

// hook_display_driver's result when the shared object or one of the
// functions the DRV file names cannot be found: the file is not a driver.
inline constexpr int16_t kHookNotADriver = 4;

// Opens the shared object that `file` names in `host_dir` (the DRV file's
// own directory), finds its functions, hands it the platform's interface,
// takes its entries into DisplayOps, writes the version line, runs detect
// and takes the mode rows. 0 done; -1 the hardware was not detected;
// kHookNotADriver the shared object or a function is missing.
int16_t hook_display_driver(const DriverFile& file, const std::string& host_dir);

}  // namespace display
