// The palette: an image's 8-bit colours made 6-bit for the DAC, passed
// through the colour mode, and programmed into the VGA or the driver.
#include "display/palette.h"

#include <algorithm>
#include <cstring>

#include "display/display.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace display {

uint8_t luminance(uint8_t r, uint8_t g, uint8_t b) {
  // Each quotient is truncated on its own: white (63, 63, 63) gives 61.
  return static_cast<uint8_t>((r * 30) / 100 + (g * 59) / 100 + (b * 11) / 100);
}

void apply_color_mode(char mode, uint8_t* rgb6, int first, int count) {
  for (int i = first; i < count; ++i) {
    uint8_t* e = rgb6 + i * 3;
    uint8_t l = luminance(e[0], e[1], e[2]);
    switch (mode) {
      case 'G':
        e[0] = e[1] = e[2] = l;
        break;
      case 'R':
        e[0] = l, e[1] = 0, e[2] = 0;
        break;
      case 'N':
        e[0] = 0, e[1] = l, e[2] = 0;
        break;
      case 'B':
        e[0] = 0, e[1] = 0, e[2] = l;
        break;
      case 'Y':
        // Green and blue, as the mode has always been.
        e[0] = 0, e[1] = l, e[2] = l;
        break;
      default:
        break;  // own colours: 0, 'O' and every other value
    }
  }
}

void set_palette(int16_t first, int16_t count, const uint8_t* palette) {
  if (!palette) return;
  // The palettes of ImageInfo hold 256 entries; nothing outside them is read.
  const int entries = std::clamp<int>(count, 0, 256);
  const int start = std::max<int>(first, 0);
  if (entries == 0) return;
  auto* work = static_cast<uint8_t*>(platform::heap_calloc(static_cast<size_t>(entries) * 3, 1));
  if (!work) return;
  std::memcpy(work, palette, static_cast<size_t>(entries) * 3);
  for (int i = start * 3; i < entries * 3; ++i) work[i] = static_cast<uint8_t>(work[i] >> 2);
  const char mode = settings::settings.colorMode;
  apply_color_mode(mode, work, start, entries);
  if (mode != 'I') {
    if (displayState.driverLoaded) {
      if (displayOps.setPalette)
        displayOps.setPalette(static_cast<int16_t>(start), static_cast<int16_t>(entries), work);
    } else {
      using namespace platform;
      port_out(kPortPelMask, 0xFF);
      // The write index starts at the first entry written (callers pass 0).
      port_out(kPortDacWriteIndex, static_cast<uint8_t>(start));
      for (int i = start; i < entries; ++i) {
        port_out(kPortDacData, work[i * 3]);
        port_out(kPortDacData, work[i * 3 + 1]);
        port_out(kPortDacData, work[i * 3 + 2]);
      }
    }
  }
  platform::heap_free(work);
}

void set_image_palette() {
  const image::ImageInfo& info = image::imageInfo;
  if (info.hasPalette == 1)
    set_palette(0, info.colors, info.palette.data());
  else
    set_palette(0, info.globalColors, info.globalPalette.data());
}

}  // namespace display
