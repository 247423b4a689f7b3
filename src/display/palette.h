#pragma once
// The colour modes of the palette.

#include <cstdint>

#include "image/image.h"

namespace display {

// The brightness L of a 6-bit colour: 30 % red, 59 % green, 11 % blue.
uint8_t luminance(uint8_t r, uint8_t g, uint8_t b);
// Applies colour mode `mode` (0, 'G', 'R', 'N', 'B', 'Y'; others leave the
// colours) to entries first to count - 1 of 6-bit triples, in place.
void apply_color_mode(char mode, uint8_t* rgb6, int first, int count);
// The palette call of the viewer and the load pipeline: the image's own
// colours when it has them, else the global ones.
void set_image_palette();

}  // namespace display
