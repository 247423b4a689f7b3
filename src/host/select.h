#pragma once
// Picks the host a run is shown through.

#include <memory>
#include <string>

#include "platform/host.h"

namespace host {

// The one line said when a run waits for a key with no host that can show
// it to a person and no input script.
inline constexpr const char* kNowhereToShow =
    "skimmo: no display and no terminal to show on: run it in a terminal, set DISPLAY to an X "
    "display, or set SKIMMO_HOST=headless with an input script in SKIMMO_INPUT";

// SKIMMO_HOST names one (headless, sdl, tty); without it: sdl when a
// graphical display is reachable, else tty when standard input and output
// are a terminal, else headless (ending at its first wait for a key with
// kNowhereToShow when SKIMMO_INPUT gives it no script). Null with `error`
// set when the named host cannot run or its settings are wrong.
std::unique_ptr<platform::Host> select_host(std::string* error);

}  // namespace host
