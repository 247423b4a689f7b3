#pragma once
// Picks the host a run is shown through.

#include <memory>
#include <string>

#include "platform/host.h"

namespace host {

// The one line said when no host can show the program to a person and no
// input script is given.
inline constexpr const char* kNowhereToShow =
    "skimmo: no display and no terminal to show on: run it in a terminal, set DISPLAY to an X "
    "display, or set SKIMMO_HOST=headless with an input script in SKIMMO_INPUT";

// SKIMMO_HOST names one (headless, sdl, tty); without it: sdl when a
// graphical display is reachable, else tty when standard input and output
// are a terminal, else headless when SKIMMO_INPUT gives it a script. Null
// with `error` set when the named host cannot run, its settings are wrong,
// or there is nowhere to show (kNowhereToShow).
std::unique_ptr<platform::Host> select_host(std::string* error);

}  // namespace host
