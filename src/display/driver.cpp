// The display driver loader. Driver files are not loaded yet: every run uses
// the built-in VGA and VESA code, and the loader answers 1 ("no driver
// file"), which start-up takes as the absence of a driver. A driver, when
// loaded, fills DisplayOps (see display.h for each entry's contract), sets
// driverLoaded and replaces bankFactor, width, height and name of each row.
#include "display/display.h"

namespace display {

int16_t load_display_driver() {
  return 1;
}

// Nothing is held while no driver is loaded.
void release_display_driver() {}

}  // namespace display
