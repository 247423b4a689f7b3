#pragma once
// A graphics screen as the platform hands it to the hosts, for host tests.
#include <cstdint>

#include "platform/host.h"

namespace testsupport {

inline platform::ScreenView graphics_view(int w, int h, const uint8_t* pixels, const uint8_t* dac) {
  platform::ScreenView v;
  v.graphics = true;
  v.width = w;
  v.height = h;
  v.pixels = pixels;
  v.dac = dac;
  return v;
}

}  // namespace testsupport
