// The BIOS keyboard buffer, and the platform's side of host input.
#include "platform/keyboard.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace platform {

// Keeps typed key words in a ring buffer and brings host input into it. The program's key calls
// end in bios_key_ready, which runs service_host; that polls the host, and the host answers
// through platform_input, which fills the key buffer, the mouse state, the close flags and the
// wheel count. The same pass then presents the screen, so waiting for a key also keeps the display
// up to date.
KeyboardState keyboard_state;

namespace {

// Where a host's input lands: the key buffer, the mouse, Ctrl-Break.
class PlatformInput final : public InputTarget {
 public:
  void key(uint16_t word) override { bios_stuff_key(word); }
  void mouse_move(int column, int row) override {
    mouse_state.column = column;
    mouse_state.row = row;
  }
  void mouse_buttons(uint8_t buttons) override { mouse_state.held = buttons; }
  void click(uint8_t buttons, int column, int row) override {
    mouse_move(column, row);
    // Added to the pulse bits already there, so two clicks before the next look are both kept; the
    // held buttons are left alone.
    mouse_state.pulse |= buttons;
  }
  void interrupt() override { raise_break(); }
  void close_request() override {
    // The first flag stays set until keyboard_reset, while the second is cleared once a screen
    // takes the close.
    keyboard_state.close_pending = true;
    keyboard_state.close_fresh = true;
  }
  void wheel(int notches) override {
    // Bounded, so that a long spin cannot scroll for minutes after it ends.
    keyboard_state.wheel =
        std::clamp(keyboard_state.wheel + notches, -kKeyBufferSize, kKeyBufferSize);
  }
};
PlatformInput platform_input;

}  // namespace

void keyboard_reset() {
  keyboard_state = {};
}

bool close_requested() {
  return keyboard_state.close_pending;
}

bool close_to_answer(bool answered_too, bool take) {
  KeyboardState& k = keyboard_state;
  // After a close has been taken, only a caller passing answered_too still gets true.
  if (!k.close_fresh && !(answered_too && k.close_pending)) return false;
  if (take) k.close_fresh = false;
  return true;
}

int take_wheel_notch() {
  KeyboardState& k = keyboard_state;
  if (k.wheel == 0) return 0;
  int notch = k.wheel < 0 ? -1 : 1;
  // Moves one step towards zero: -3 returns -1 and leaves -2.
  k.wheel -= notch;
  return notch;
}

bool wheel_waiting() {
  return keyboard_state.wheel != 0;
}

void drop_wheel() {
  keyboard_state.wheel = 0;
}

void service_host(bool looking_for_key, bool blocking) {
  switch (host().poll_input(platform_input, looking_for_key, blocking)) {
    case PollResult::ok:
      break;
    case PollResult::exhausted:
      std::fputs("input script exhausted\n", stderr);
      end_process(124);
    case PollResult::unattended:  // the host has said why
      end_process(2);
  }
  host().present(screen_view());
}

bool bios_key_ready(bool blocking) {
  // Checked on both sides of the host's turn, since polling can itself raise a break.
  check_break(true);
  // With a word still buffered the host is told that no key is looked for, so a script is not
  // asked for its next key early.
  if (keyboard_state.count == 0)
    service_host(true, blocking);
  else
    service_host(false, false);
  check_break(true);
  return keyboard_state.count > 0;
}

uint16_t bios_read_key() {
  while (!bios_key_ready(true)) host().sleep_ms(1);
  KeyboardState& k = keyboard_state;
  uint16_t word = k.buffer[k.head];
  // The head wraps from 14 to 0.
  k.head = (k.head + 1) % kKeyBufferSize;
  --k.count;
  return word;
}

bool bios_key_buffered() {
  return keyboard_state.count > 0;
}

bool bios_stuff_key(uint16_t word) {
  KeyboardState& k = keyboard_state;
  if (k.count == kKeyBufferSize) return false;
  // The free slot follows the waiting words round the ring: head 13 with 4 waiting gives 17 % 15,
  // slot 2.
  k.buffer[(k.head + k.count) % kKeyBufferSize] = word;
  ++k.count;
  return true;
}

bool dos_input_status(bool blocking) {
  return bios_key_ready(blocking);
}

}  // namespace platform
