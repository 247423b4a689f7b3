// The mouse driver in text units (8 a cell).
#include "platform/mouse.h"

#include "platform/platform.h"

namespace platform {

// Answers driver calls from mouse_state, which screen_view also reads; with no mouse in the
// profile, these calls leave that state alone.
MouseState mouse_state;

void mouse_reset_state() {
  mouse_state = {};
}

bool mouse_reset() {
  if (!machine().mouse) return false;
  mouse_state.reset_done = true;
  mouse_state.visible = 0;
  return true;
}

void mouse_show() {
  if (!machine().mouse) return;
  ++mouse_state.visible;
  ++video_state.serial;
}

void mouse_hide() {
  if (!machine().mouse) return;
  --mouse_state.visible;
  ++video_state.serial;
}

void mouse_poll(uint16_t* buttons, int* x, int* y) {
  // Comes before the driver test, so a pending break can be taken without a mouse.
  check_break();
  if (!machine().mouse) return;
  *buttons = static_cast<uint16_t>(mouse_state.held | mouse_state.pulse);
  // Cleared once reported, so a click shows in one poll only.
  mouse_state.pulse = 0;
  *x = mouse_state.column * 8;
  *y = mouse_state.row * 8;
}

}  // namespace platform
