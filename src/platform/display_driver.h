/* The interface between SKIMMO and a display driver plug-in, in C.
 *
 * A display driver is a shared object beside SKIMMO.DRV. The DRV file names
 * the shared object and, for each entry it offers, the C function that entry
 * calls. When the loader has opened the shared object and found those
 * functions, it calls the driver's skimmo_driver_connect with the platform's
 * side of this interface, then the driver's detect entry.
 *
 * The platform offers a linear frame buffer of any size up to
 * SKIMMO_FRAME_MAX_WIDTH x SKIMMO_FRAME_MAX_HEIGHT, one byte (a palette
 * index) per pixel, pitch = width, and a 256-entry palette of 6-bit red,
 * green and blue components. Every host shows the frame with square pixels.
 *
 * Entries take their arguments as SKIMMO's display operations do: 16-bit
 * integers and pointers into the program's memory, and answer a 16-bit
 * result. */
#ifndef SKIMMO_PLATFORM_DISPLAY_DRIVER_H
#define SKIMMO_PLATFORM_DISPLAY_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface, in skimmo_display_host.interface_version. */
#define SKIMMO_DRIVER_INTERFACE 1

#define SKIMMO_FRAME_MAX_WIDTH 3840
#define SKIMMO_FRAME_MAX_HEIGHT 2160

/* The name of the function every driver exports to receive the platform's
 * side of the interface. */
#define SKIMMO_DRIVER_CONNECT "skimmo_driver_connect"

/* One row of the mode table as detect sees it. After detect the loader
 * replaces bank_factor, width, height and name with the DRV file's values;
 * set_mode_ax and set_mode_bx keep what the table holds. */
struct skimmo_mode_row {
  uint8_t bank_factor;  /* 0: the mode is not available */
  uint16_t set_mode_ax; /* the BIOS mode-set registers of the built-in row */
  uint16_t set_mode_bx;
  int16_t width; /* pixels per row */
  int16_t height;
  const char* name; /* the row's display name */
};

/* The platform's side, valid while the driver is loaded. */
struct skimmo_display_host {
  int interface_version; /* SKIMMO_DRIVER_INTERFACE */
  int max_width;         /* largest frame the platform shows */
  int max_height;
  /* Shows a frame of width x height pixels, all index 0, with the VGA's
   * default palette, as a mode set does. Answers its pixels (pitch = width),
   * or NULL when the size is refused (below 1 or beyond the maximum). The
   * pointer stays valid until the driver is unloaded; a frame of another
   * size reuses the same memory. */
  uint8_t* (*show_frame)(int width, int height);
  /* The driver has written pixels into the frame: hosts show it again. */
  void (*frame_written)(void);
  /* Palette entries first to first + count - 1 take the 6-bit red, green
   * and blue triples at rgb6 (count triples). Entries outside 0 to 255 are
   * passed over. */
  void (*set_palette)(int first, int count, const uint8_t* rgb6);
  /* One line of the driver's trace, for whoever debugs a driver: written
   * to the file that SKIMMO_DRIVER_TRACE names, dropped when it is unset. */
  void (*trace)(const char* line);
};

/* Which entry each of the driver's functions serves. Every driver exports
 * an array of these named SKIMMO_DRIVER_ENTRIES, ended by an element whose
 * function is NULL. The loader takes the function a DRV file names for an
 * entry only when this array lists that very function for that entry, so a
 * DRV file can neither bind an entry to a function of another kind nor to
 * any function outside the driver (the C library's, say). */
struct skimmo_driver_entry {
  int number;             /* the entry's number in the DRV file's table */
  void (*function)(void); /* the function, cast to this generic type */
};
#define SKIMMO_DRIVER_ENTRIES "skimmo_driver_entries"
/* The most elements the loader reads of that array. */
#define SKIMMO_DRIVER_ENTRIES_MAX 64
/* One element: entry number and function. */
#define SKIMMO_DRIVER_ENTRY(number, function) \
  { (number), (void (*)(void))(function) }

/* Marks a driver's exported functions (drivers are built with hidden
 * symbols by default). */
#define SKIMMO_DRIVER_EXPORT __attribute__((visibility("default")))

typedef void (*skimmo_driver_connect_fn)(const struct skimmo_display_host* host);

/* The entries, by their number in the DRV file's entry table. */
typedef int16_t (*skimmo_detect_fn)(struct skimmo_mode_row* table); /* 0: six rows */
typedef int16_t (*skimmo_set_mode_fn)(int16_t row);                 /* 1 */
typedef int16_t (*skimmo_set_palette_fn)(int16_t first, int16_t count,
                                         const uint8_t* rgb6); /* 2: entries first to count - 1 */
typedef int16_t (*skimmo_clear_screen_fn)(int16_t color);      /* 3 */
typedef int16_t (*skimmo_put_pixel_fn)(int16_t x, int16_t y, int16_t color); /* 4 */
typedef int16_t (*skimmo_draw_row_fn)(int16_t x, int16_t y, int16_t count,
                                      const uint8_t* pixels); /* 5 */
typedef int16_t (*skimmo_draw_scaled_row_fn)(int16_t x, int16_t y, int16_t source_count,
                                             int16_t dest_count, const uint8_t* pixels); /* 6 */
typedef int16_t (*skimmo_spare_fn)(void);    /* 7: found, never called */
typedef int16_t (*skimmo_init_fn)(void);     /* 12 */
typedef int16_t (*skimmo_shutdown_fn)(void); /* 13 */

#ifdef __cplusplus
}
#endif

#endif
