// Stand-in until the terminal host lands: no terminal can be used.
#include "host/tty/tty_host.h"

namespace host::tty {

std::unique_ptr<platform::Host> make_tty_host() { return nullptr; }

}  // namespace host::tty
