// Stand-in until graphics in the terminal land: the picture is not drawn.
#include "host/tty/tty_graphics.h"

namespace host::tty {

void render_graphics(const platform::ScreenView&, const TermGraphics&, std::string& out) {
  out += "\x1b[H\x1b[2J";
}

}  // namespace host::tty
