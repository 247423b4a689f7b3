#pragma once
// The built-in drawing routines that fill DisplayOps: the linear set for the
// 320 x 200 mode, whose picture lies inside one 64 KB window, and the banked
// set for the VESA modes, reached through the window moved by 4F05h.
//
// Coordinates and counts arrive as signed 16-bit values and are taken as
// unsigned 16-bit. A row may run past the right edge onto the next screen
// line; bytes that would land past the end of the picture (screenWidth x
// screenHeight) are not written, so no routine writes outside the picture,
// whatever the offsets and sizes.

#include <cstdint>

namespace display {

// Selects 64 KB bank `bank` of the VESA window (recorded in currentBank).
void set_bank(uint8_t bank);

// The 24.8 fixed-point step of the row resampler: about 256 * source / dest,
// rounded down, with the remainder's fraction carried to 8 bits. dest > 0.
uint32_t resample_step(uint16_t source_count, uint16_t dest_count);

void clear_screen_linear(int16_t color);
void put_pixel_linear(int16_t x, int16_t y, int16_t color);
void draw_row_linear(int16_t x, int16_t y, int16_t count, const uint8_t* pixels);
void draw_scaled_row_linear(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                            const uint8_t* pixels);

void clear_screen_banked(int16_t color);
void put_pixel_banked(int16_t x, int16_t y, int16_t color);
void draw_row_banked(int16_t x, int16_t y, int16_t count, const uint8_t* pixels);
void draw_scaled_row_banked(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                            const uint8_t* pixels);

// Installs the built-in set for a row: linear for row 0, banked otherwise.
void install_linear_ops();
void install_banked_ops();

}  // namespace display
