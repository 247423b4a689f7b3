#pragma once
// Turning the PC's screen into window pixels: the text cells through the
// console font and the 16 text colours, the graphics modes through the DAC,
// and the shape a PC monitor gave each picture.

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/sdl/psf_font.h"
#include "platform/host.h"

namespace host::sdl {

// A 32-bit pixel, 0xAARRGGBB.
using Argb = uint32_t;

// The 16 colours of the text modes.
Argb text_color(int index);

// How the picture reaches its place in the window (place_picture's):
// "sharp bilinear", enlarged by a whole multiple on each axis with
// nearest-neighbour scaling, then brought to the place's size with linear
// filtering, so every pixel edge stays sharp but
// for a seam of at most one blended pixel.
struct ScalePlan {
  Placement place;     // where the picture goes in the window
  int multiple_x = 1;  // the whole-multiple step on each axis (1: none)
  int multiple_y = 1;
};
// `max_side` caps the whole-multiple picture's sides (a renderer's largest
// texture); 0 for no cap.
ScalePlan plan_scaling(int window_w, int window_h, const platform::ScreenView& view,
                       int max_side = 0);
// The default window: the largest whole multiple of 640 x 480 that fits
// three quarters of the desktop (640 x 480 on a desktop smaller than that).
void default_window_size(int desktop_w, int desktop_h, int* width, int* height);
// The colour shown around the picture: the overscan register's.
Argb border_color(const platform::ScreenView& view);

// The text cell under a window point, clamped to the screen.
void cell_at(const Placement& picture, const platform::ScreenView& view, int x, int y, int* column,
             int* row);

// What blinks on the text screen right now.
struct BlinkPhase {
  bool text_on = true;    // characters with attribute bit 7 are shown
  bool cursor_on = true;  // the underline cursor is shown
};
// The phase at `wall_ms`: the cursor blinks every 267 ms, blinking
// characters at half that pace, as on a VGA.
BlinkPhase blink_phase(int64_t wall_ms);

// Draws `view` into `out` (picture_size pixels, row after row).
void render_text(const platform::ScreenView& view, const Cp437Font& font, BlinkPhase blink,
                 std::vector<Argb>& out);
void render_graphics(const platform::ScreenView& view, std::vector<Argb>& out);
// True when something on the text screen blinks (bit 7 cells, the cursor).
bool text_blinks(const platform::ScreenView& view);

// The text screen as plain text: one line a row, trailing blanks and
// trailing empty rows left out.
std::string plain_text(const platform::ScreenView& view);

}  // namespace host::sdl
