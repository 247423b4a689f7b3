#pragma once
// Graphics modes in a terminal: the picture drawn as terminal output.

#include <string>

#include "platform/host.h"

namespace host::tty {

// What the terminal says it can show.
struct TermGraphics {
  int columns = 80;        // terminal size in cells
  int rows = 25;
  bool kitty = false;      // speaks the kitty graphics protocol
  bool sixel = false;      // speaks sixel
};

// Appends to `out` the escape sequences that show `view` (a graphics screen)
// fitted to the terminal. The caller has moved nothing; the output starts by
// homing the cursor itself.
void render_graphics(const platform::ScreenView& view, const TermGraphics& term, std::string& out);

}  // namespace host::tty
