// Stand-in until the window host lands: no window can be opened.
#include "host/sdl/sdl_host.h"

namespace host::sdl {

std::unique_ptr<platform::Host> make_sdl_host() { return nullptr; }

}  // namespace host::sdl
