// The window host's module entry: the one name the program looks up in it.
#include "host/sdl_module.h"

#include "host/sdl/sdl_host.h"

extern "C" __attribute__((visibility("default"))) platform::Host* skimmo_make_sdl_host() {
  return host::sdl::make_sdl_host().release();
}
