/* A display driver for the tests: it traces what it is asked to do and
 * offers entries that fail, so that a DRV file can pick the behaviour a
 * test needs by the functions it names. Row i of its modes is
 * 64 * (i + 1) x 48 * (i + 1). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/display_driver.h"

static const struct skimmo_display_host* host;
static uint8_t* frame;
static uint32_t width, height;

static void tracef(const char* format, int a, int b) {
  char line[64];
  snprintf(line, sizeof line, format, a, b);
  if (host && host->trace) host->trace(line);
}

SKIMMO_DRIVER_EXPORT void skimmo_driver_connect(const struct skimmo_display_host* h) {
  host = h;
  frame = NULL;
  width = height = 0;
  tracef("connect %d", h ? h->interface_version : -1, 0);
}

/* Records what the table held and changes a mode-set register, which the
 * loader keeps. */
SKIMMO_DRIVER_EXPORT int16_t probe_detect(struct skimmo_mode_row* table) {
  tracef("detect %04X %04X", table[2].set_mode_ax, table[2].set_mode_bx);
  table[2].set_mode_bx = 0x7777;
  table[2].width = 1; /* overwritten by the file's rows */
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_detect_absent(struct skimmo_mode_row* table) {
  (void)table;
  tracef("detect absent", 0, 0);
  return 1;
}

SKIMMO_DRIVER_EXPORT int16_t probe_init(void) {
  tracef("init", 0, 0);
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_shutdown(void) {
  tracef("shutdown", 0, 0);
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_set_mode(int16_t row) {
  tracef("setMode %d", row, 0);
  if (row < 0 || row > 5) return 1;
  frame = host->show_frame(64 * (row + 1), 48 * (row + 1));
  if (!frame) return 2;
  width = (uint32_t)(64 * (row + 1));
  height = (uint32_t)(48 * (row + 1));
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_set_mode_fails(int16_t row) {
  tracef("setMode %d fails", row, 0);
  return 3;
}

SKIMMO_DRIVER_EXPORT int16_t probe_set_palette(int16_t first, int16_t count, const uint8_t* rgb6) {
  tracef("setPalette %d %d", first, count);
  if (rgb6 && first >= 0 && count <= 256 && first < count)
    host->set_palette(first, count - first, rgb6 + (size_t)first * 3);
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_clear_screen(int16_t color) {
  tracef("clearScreen %d", color, 0);
  if (frame) memset(frame, (uint8_t)color, (size_t)width * height);
  host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_draw_row(int16_t x, int16_t y, int16_t count,
                                            const uint8_t* pixels) {
  size_t at = (size_t)(uint16_t)y * width + (uint16_t)x, total = (size_t)width * height;
  if (!frame || at >= total || count <= 0) return 0;
  size_t n = (size_t)count < total - at ? (size_t)count : total - at;
  memcpy(frame + at, pixels, n);
  host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t probe_draw_scaled_row(int16_t x, int16_t y, int16_t source,
                                                   int16_t dest, const uint8_t* pixels) {
  tracef("drawScaledRow %d %d", source, dest);
  (void)x;
  (void)y;
  (void)pixels;
  return 0;
}

/* The entry each function serves. */
SKIMMO_DRIVER_EXPORT const struct skimmo_driver_entry skimmo_driver_entries[] = {
    SKIMMO_DRIVER_ENTRY(0, probe_detect),
    SKIMMO_DRIVER_ENTRY(0, probe_detect_absent),
    SKIMMO_DRIVER_ENTRY(1, probe_set_mode),
    SKIMMO_DRIVER_ENTRY(1, probe_set_mode_fails),
    SKIMMO_DRIVER_ENTRY(2, probe_set_palette),
    SKIMMO_DRIVER_ENTRY(3, probe_clear_screen),
    SKIMMO_DRIVER_ENTRY(5, probe_draw_row),
    SKIMMO_DRIVER_ENTRY(6, probe_draw_scaled_row),
    SKIMMO_DRIVER_ENTRY(12, probe_init),
    SKIMMO_DRIVER_ENTRY(13, probe_shutdown),
    {0, NULL},
};
