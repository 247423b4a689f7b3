/* The SKIMMO wide-screen driver: six 256-colour modes of today's screens,
 * from 1280 x 720 to 3840 x 2160, drawn into the platform's linear frame.
 *
 * Rows are drawn as the built-in routines draw them: a row that runs past
 * the right edge goes on at the next line, nothing is written past the end
 * of the frame, and a resampled row takes source pixel floor(i * step / 256)
 * with the 24.8 fixed-point step of the built-in resampler. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/display_driver.h"

#define MODE_COUNT 6

/* The modes, by row of the mode table (the DRV file lists the same). */
static const int kWidths[MODE_COUNT] = {1280, 1366, 1600, 1920, 2560, 3840};
static const int kHeights[MODE_COUNT] = {720, 768, 900, 1080, 1440, 2160};

static struct {
  const struct skimmo_display_host* host; /* the platform's side */
  uint8_t* frame;                         /* the frame of the mode in force, or NULL */
  uint32_t width, height;
} wide;

static void trace(const char* line) {
  if (wide.host && wide.host->trace) wide.host->trace(line);
}

/* The byte offset of (x, y) and the room left from it to the frame's end;
 * 0 when (x, y) lies past the end or no mode is set. Coordinates are taken
 * as unsigned 16-bit, as the built-in routines take them. */
static size_t room_at(int16_t x, int16_t y, size_t* offset) {
  if (!wide.frame) return 0;
  size_t total = (size_t)wide.width * wide.height;
  size_t at = (size_t)(uint16_t)y * wide.width + (uint16_t)x;
  if (at >= total) return 0;
  *offset = at;
  return total - at;
}

SKIMMO_DRIVER_EXPORT void skimmo_driver_connect(const struct skimmo_display_host* host) {
  wide.host = host;
  wide.frame = NULL;
  wide.width = wide.height = 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_detect(struct skimmo_mode_row* table) {
  (void)table;
  const struct skimmo_display_host* h = wide.host;
  if (!h || h->interface_version != SKIMMO_DRIVER_INTERFACE || !h->show_frame ||
      !h->frame_written || !h->set_palette)
    return 1;
  return h->max_width >= kWidths[MODE_COUNT - 1] && h->max_height >= kHeights[MODE_COUNT - 1] ? 0
                                                                                              : 1;
}

SKIMMO_DRIVER_EXPORT int16_t wide_init(void) {
  wide.frame = NULL;
  wide.width = wide.height = 0;
  trace("init");
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_set_mode(int16_t row) {
  char line[32];
  snprintf(line, sizeof line, "setMode %d", row);
  trace(line);
  if (row < 0 || row >= MODE_COUNT) return 1;
  uint8_t* frame = wide.host->show_frame(kWidths[row], kHeights[row]);
  if (!frame) return 2;
  wide.frame = frame;
  wide.width = (uint32_t)kWidths[row];
  wide.height = (uint32_t)kHeights[row];
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_set_palette(int16_t first, int16_t count, const uint8_t* rgb6) {
  if (!rgb6 || first < 0 || count > 256 || first >= count) return 0;
  wide.host->set_palette(first, count - first, rgb6 + (size_t)first * 3);
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_clear_screen(int16_t color) {
  if (!wide.frame) return 0;
  memset(wide.frame, (uint8_t)color, (size_t)wide.width * wide.height);
  wide.host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_put_pixel(int16_t x, int16_t y, int16_t color) {
  size_t at = 0;
  if (room_at(x, y, &at) == 0) return 0;
  wide.frame[at] = (uint8_t)color;
  wide.host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_draw_row(int16_t x, int16_t y, int16_t count,
                                           const uint8_t* pixels) {
  size_t at = 0;
  size_t room = room_at(x, y, &at);
  if (room == 0 || count <= 0 || !pixels) return 0;
  size_t n = (size_t)count < room ? (size_t)count : room;
  memcpy(wide.frame + at, pixels, n);
  wide.host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_draw_scaled_row(int16_t x, int16_t y, int16_t source_count,
                                                  int16_t dest_count, const uint8_t* pixels) {
  size_t at = 0;
  size_t room = room_at(x, y, &at);
  if (room == 0 || source_count <= 0 || dest_count <= 0 || !pixels) return 0;
  uint32_t source = (uint16_t)source_count, dest = (uint16_t)dest_count;
  uint32_t q = source / dest, r = source % dest;
  uint32_t f = (r * 65536u + r) / dest;
  uint32_t step = q * 256u + (f >> 8);
  size_t n = dest < room ? dest : room;
  uint8_t* out = wide.frame + at;
  uint32_t a = 0;
  for (size_t i = 0; i < n; ++i) {
    out[i] = pixels[(uint16_t)(a >> 8)];
    a += step;
  }
  wide.host->frame_written();
  return 0;
}

SKIMMO_DRIVER_EXPORT int16_t wide_shutdown(void) {
  trace("shutdown");
  wide.frame = NULL;
  wide.width = wide.height = 0;
  return 0;
}

/* The entry each function serves, for the loader's check of the DRV file. */
SKIMMO_DRIVER_EXPORT const struct skimmo_driver_entry skimmo_driver_entries[] = {
    SKIMMO_DRIVER_ENTRY(0, wide_detect),          SKIMMO_DRIVER_ENTRY(1, wide_set_mode),
    SKIMMO_DRIVER_ENTRY(2, wide_set_palette),     SKIMMO_DRIVER_ENTRY(3, wide_clear_screen),
    SKIMMO_DRIVER_ENTRY(4, wide_put_pixel),       SKIMMO_DRIVER_ENTRY(5, wide_draw_row),
    SKIMMO_DRIVER_ENTRY(6, wide_draw_scaled_row), SKIMMO_DRIVER_ENTRY(12, wide_init),
    SKIMMO_DRIVER_ENTRY(13, wide_shutdown),       {0, NULL},
};
