#pragma once
// The terminal host.

#include <memory>

#include "platform/host.h"

namespace host::tty {

// The terminal host on standard input and output, or null when they are not
// a usable terminal.
std::unique_ptr<platform::Host> make_tty_host();

}  // namespace host::tty
