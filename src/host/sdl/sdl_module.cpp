// The window host's module entries: the names the program looks up in it.
#include "host/sdl_module.h"

#include "host/sdl/sdl_host.h"

extern "C" __attribute__((visibility("default"))) platform::Host* skimmo_make_sdl_host() {
  return host::sdl::make_sdl_host().release();
}

extern "C" __attribute__((visibility("default"))) platform::Host* skimmo_adopt_x11_window(
    unsigned long xwindow) {
  return host::sdl::adopt_x11_window(xwindow).release();
}
