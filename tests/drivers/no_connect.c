/* A shared object with a driver's entries but without the function that
 * receives the platform's interface: not a display driver. */
#include <stddef.h>
#include <stdint.h>

#include "platform/display_driver.h"

SKIMMO_DRIVER_EXPORT int16_t probe_set_mode(int16_t row) {
  return row < 0 ? 1 : 0;
}

SKIMMO_DRIVER_EXPORT const struct skimmo_driver_entry skimmo_driver_entries[] = {
    SKIMMO_DRIVER_ENTRY(1, probe_set_mode),
    {0, NULL},
};
