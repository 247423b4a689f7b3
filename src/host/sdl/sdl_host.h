#pragma once
// The window host (SDL2).

#include <memory>

#include "platform/host.h"

namespace host::sdl {

// The window host, or null when no display can be opened.
std::unique_ptr<platform::Host> make_sdl_host();

}  // namespace host::sdl
