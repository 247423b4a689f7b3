#pragma once
// The BIOS keyboard service: a 15-word buffer of key words (scan code << 8 |
// character), read, status and stuff.

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kKeyBufferSize = 15;

struct KeyboardState {
  std::array<uint16_t, kKeyBufferSize> buffer{};
  int head = 0;   // next word to read
  int count = 0;  // words waiting
  // Window requests the key wait turns into keys by the screen that waits.
  bool close_pending = false;  // the window was closed: the run is ending
  bool close_fresh = false;    // a close not yet answered by any screen
  int wheel = 0;               // wheel notches not yet taken (negative: up)
};
extern KeyboardState keyboard_state;

void keyboard_reset();
// The window was closed during the run.
bool close_requested();
// Whether a close is there to answer: a fresh one always, one already
// answered when `answered_too` (a screen that must go on leaving). With
// `take`, the fresh close counts as answered.
bool close_to_answer(bool answered_too, bool take);
// One notch of the wheel, taken: -1 up, 1 down, 0 when none is waiting.
int take_wheel_notch();
// Wheel notches waiting, left in place.
bool wheel_waiting();
// Drops the wheel notches waiting.
void drop_wheel();
// Service 00h: waits for a key word and takes it from the buffer.
uint16_t bios_read_key();
// Service 01h: true when a key word is waiting (the word is left in place).
// `blocking` tells the host the program will go on waiting for one.
bool bios_key_ready(bool blocking = false);
// A key word is in the buffer already: nothing is asked of the host (a
// scripted host gives no new event), so a wait whose time is up still sees
// a key that was typed.
bool bios_key_buffered();
// Service 05h: places a word in the buffer as if typed; false when full.
bool bios_stuff_key(uint16_t word);
// DOS standard-input status: as bios_key_ready, and checks Ctrl-Break.
bool dos_input_status(bool blocking = false);

}  // namespace platform
