#pragma once
// Graphics modes in a terminal: the picture drawn as terminal output, in
// 24-bit colour half-block cells (two pixels a cell), or at the terminal's
// own resolution where it speaks the kitty graphics protocol or sixel.

#include <string>

#include "platform/host.h"

namespace host::tty {

// What the terminal says it can show.
struct TermGraphics {
  int columns = 80;  // terminal size in cells
  int rows = 25;
  bool kitty = false;  // speaks the kitty graphics protocol
  bool sixel = false;  // speaks sixel
  int width_px = 0;    // terminal size in pixels (TIOCGWINSZ), 0 when it does not say
  int height_px = 0;
};

// The image protocol of the terminal, judged by the environment:
// SKIMMO_TTY_GRAPHICS ("kitty", "sixel" or "blocks") decides when set;
// otherwise kitty for kitty, WezTerm and Ghostty, sixel for foot, mlterm and
// terminals whose TERM names sixel; blocks (neither) inside tmux or screen,
// which do not pass images on. Sets `kitty` and `sixel` of `term`.
void detect_term_graphics(TermGraphics* term);

// Appends to `out` the escape sequences that show `view` (a graphics screen)
// fitted to the terminal in the shape of a PC monitor. The caller has moved
// nothing; the output starts by homing the cursor itself and covers every
// cell, so no clear is needed.
void render_graphics(const platform::ScreenView& view, const TermGraphics& term, std::string& out);

// The separate renderers, for tests.
void render_half_blocks(const platform::ScreenView& view, const TermGraphics& term,
                        std::string& out);
void render_kitty(const platform::ScreenView& view, const TermGraphics& term, std::string& out);
void render_sixel(const platform::ScreenView& view, const TermGraphics& term, std::string& out);

// Where the picture goes in a grid of `avail_w` x `avail_h` square units
// (pixels, or half-block cells), keeping the monitor's shape.
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;
};
Placement place_picture(int avail_w, int avail_h, const platform::ScreenView& view);

}  // namespace host::tty
