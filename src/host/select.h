#pragma once
// Picks the host a run is shown through.

#include <memory>
#include <string>

#include "platform/host.h"

namespace host {

// SKIMMO_HOST names one (headless, sdl, tty); without it: sdl when a
// graphical display is reachable, else tty when standard input and output
// are a terminal, else headless. Null with `error` set when the named host
// cannot run or its settings are wrong.
std::unique_ptr<platform::Host> select_host(std::string* error);

}  // namespace host
