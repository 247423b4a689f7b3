/* A shared object with a driver's functions that does not say which entry
 * each serves: not a display driver the loader can use. */
#include <stdint.h>

#include "platform/display_driver.h"

SKIMMO_DRIVER_EXPORT void skimmo_driver_connect(const struct skimmo_display_host* host) {
  (void)host;
}

SKIMMO_DRIVER_EXPORT int16_t probe_set_mode(int16_t row) {
  return row < 0 ? 1 : 0;
}
