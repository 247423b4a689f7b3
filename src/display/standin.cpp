// Stand-ins for the display subsystem's graphics half until it lands: no
// VESA modes, no driver, nothing drawn.
#include "display/display.h"

namespace display {

std::array<ModeEntry, 6> ModeTable;
DisplayState displayState;
DisplayOps displayOps;

void enter_graphics_mode() {}
void wait_vertical_retrace() {}
void choose_mode_for_image() {}
void set_palette(int16_t, int16_t, const uint8_t*) {}
void view_image(int16_t) {}
void draw_fitted() {}
void draw_scaled(int16_t, int16_t) {}
int vesa_probe(std::array<ModeEntry, 6>&) { return 0; }
int16_t modes_menu() { return displayState.currentMode; }
int16_t load_display_driver() { return 1; }
void release_display_driver() {}

}  // namespace display

#include <cstdlib>
#include "platform/process.h"

namespace display {

void list_modes() { platform::end_process(0); }

}  // namespace display
