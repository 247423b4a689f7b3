/* A display driver for the tests that leaves a mark the moment its code is
 * loaded: its constructor creates the file that SKIMMO_TEST_MARK names.
 * A test that must load no code from a place checks that no mark appears. */
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/display_driver.h"

__attribute__((constructor)) static void leave_mark(void) {
  const char* path = getenv("SKIMMO_TEST_MARK");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

SKIMMO_DRIVER_EXPORT void skimmo_driver_connect(const struct skimmo_display_host* h) {
  (void)h;
}

/* Every mode is refused: the built-in display goes on. */
SKIMMO_DRIVER_EXPORT int16_t mark_set_mode(int16_t row) {
  (void)row;
  return 1;
}

SKIMMO_DRIVER_EXPORT const struct skimmo_driver_entry skimmo_driver_entries[] = {
    SKIMMO_DRIVER_ENTRY(1, mark_set_mode),
    {0, NULL},
};
