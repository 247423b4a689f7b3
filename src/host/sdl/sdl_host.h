#pragma once
// The window host (SDL2).

#include <memory>

#include "platform/host.h"

namespace host::sdl {

// The window host, or null when no display can be opened.
std::unique_ptr<platform::Host> make_sdl_host();
// The window host in an X window that is already on the screen (the quick
// window's), or null when the library cannot take it.
std::unique_ptr<platform::Host> adopt_x11_window(unsigned long xwindow);

}  // namespace host::sdl
