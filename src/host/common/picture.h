#pragma once
// What every host does with the PC's picture: the DAC's colours made 8-bit,
// and the place the picture takes in a host's area, in the shape a PC
// monitor gave it.

#include <cstdint>

#include "platform/host.h"

namespace host {

// A DAC component (6 bits) as 8 bits: 0 stays 0, 63 becomes 255.
inline uint8_t dac_to_8bit(uint8_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The size in pixels of the picture `view` gives: a graphics mode's own,
// or the text grid in 8-pixel-wide cells of the mode's scan lines.
void picture_size(const platform::ScreenView& view, int* width, int* height);

// True when the picture filled a 4:3 monitor whatever its pixel count:
// text, 320 x 200 and 640 x 400, unless a display driver's frame has square
// pixels. Every other mode has square pixels.
bool fills_4_by_3(const platform::ScreenView& view);

// Where the picture goes in an area of `avail_w` x `avail_h` square units
// (window pixels, half-block cells): as large as fits in the monitor's
// shape, centred. An empty area or picture gives an empty place.
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Placement&) const = default;
};
Placement place_picture(int avail_w, int avail_h, const platform::ScreenView& view);

}  // namespace host
