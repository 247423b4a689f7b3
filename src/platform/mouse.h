#pragma once
// The mouse driver, reporting in text coordinates: 8 units a cell, every mode.

#include <cstdint>

namespace platform {

struct MouseState {
  bool reset_done = false;
  int visible = 0;          // show count as the driver keeps it (visible when > 0)
  int column = 0, row = 0;  // text cell under the mouse
  uint8_t held = 0;         // buttons the host reports held
  uint8_t pulse = 0;        // buttons of a click, held for one poll
};
extern MouseState mouse_state;

void mouse_reset_state();
// Function 0: resets the driver; true when a driver is present.
bool mouse_reset();
void mouse_show();  // function 1
void mouse_hide();  // function 2
// Function 3: buttons (bit 0 left, bit 1 right) and the position in text
// units. Without a driver the buttons word stays as preset by the caller.
void mouse_poll(uint16_t* buttons, int* x, int* y);

}  // namespace platform
