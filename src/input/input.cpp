// Keyboard and mouse input: the key wait that turns clicks into keys by the
// screen that waits, and the timed pause of slide shows.
#include "input/input.h"

#include "platform/platform.h"
#include "settings/settings.h"

namespace input {

InputState input;
InputHooks inputHooks;

namespace {

constexpr int kPollMs = 50;

// The text screen's last row, where the file menu has its file count and
// scroll bar: that of the text mode in force.
int last_text_row() {
  return platform::console_rows() - 1;
}

// The key a left click places, by screen and position (0: none). `c` and `r`
// are the clicked cell.
KeyCode left_click_key(ScreenContext context, int c, int r) {
  switch (context) {
    case ScreenContext::viewer:
      return keys::kTab;
    case ScreenContext::file_menu:
      if (r != last_text_row()) return keys::kEnter;
      if (c == 27) return keys::kCtrlLeft;
      if (c >= 28 && c <= 53) return keys::kLeft;
      if (c >= 55 && c <= 77) return keys::kRight;
      if (c == 78) return keys::kCtrlRight;
      return 0;
    case ScreenContext::modes_menu:
    case ScreenContext::last_ten:
      return c >= 31 && c <= 48 && r >= 12 && r <= 16 ? keys::kEnter : 0;
    case ScreenContext::delete_confirm:
      // The buttons " Yes " at (31, 12) and " No " at (43, 12).
      if (r == 12 && c >= 31 && c <= 35) return keys::kLetterY;
      if (r == 12 && c >= 43 && c <= 46) return keys::kLetterN;
      return 0;
    default:
      return 0;
  }
}

void left_click() {
  platform::delay_ms(50);
  uint16_t buttons = 0;
  int x = 0, y = 0;
  platform::mouse_poll(&buttons, &x, &y);
  int c = x / 8, r = y / 8;
  input.click_column = static_cast<int16_t>(c - 1);
  input.click_row = static_cast<int16_t>(r - 1);
  ScreenContext context = input.screenContext;
  if (context == ScreenContext::file_menu && r != last_text_row()) {
    input.click_column = static_cast<int16_t>((c - 1) / 16);
    input.click_row = static_cast<int16_t>(r - 1);
  }
  input.click_recorded = true;
  if (KeyCode key = left_click_key(context, c, r)) stuff_key(key);
}

void right_click() {
  platform::delay_ms(150);
  switch (input.screenContext) {
    case ScreenContext::viewer:
    case ScreenContext::modes_menu:
    case ScreenContext::help:
      stuff_key(keys::kEsc);
      break;
    case ScreenContext::file_menu:
      if (input.right_click_opens) input.right_click_opens();
      stuff_key(keys::kTab);
      break;
    default:
      break;
  }
}

// Mouse function 3 with the buttons word preset to 0.
uint16_t poll_mouse_buttons() {
  uint16_t buttons = 0;
  int x = 0, y = 0;
  platform::mouse_poll(&buttons, &x, &y);
  return buttons;
}

// Screens that go on leaving once the window was closed: the viewer, so
// that the whole road back to the file menu is taken, and the file menu,
// which ends the run. Any other screen answers one close (its Esc) and
// then waits for the user, as the delete confirmation must.
bool leaves_on_close(ScreenContext context) {
  return context == ScreenContext::viewer || context == ScreenContext::file_menu;
}

// The wheel acts where Up and Down move: the file menu's bar, the viewer's pan.
bool takes_wheel(ScreenContext context) {
  return context == ScreenContext::viewer || context == ScreenContext::file_menu;
}

// A key the window's requests give the screen that waits, 0 for none.
KeyCode window_request_key(bool take) {
  const ScreenContext context = input.screenContext;
  if (platform::close_to_answer(leaves_on_close(context), take)) return keys::kEsc;
  if (!platform::wheel_waiting()) return 0;
  if (!takes_wheel(context)) {
    platform::drop_wheel();
    return 0;
  }
  if (!take) return keys::kDown;  // the direction does not matter to a look
  return platform::take_wheel_notch() < 0 ? keys::kUp : keys::kDown;
}

}  // namespace

void reset_input() {
  input = {};
}

uint32_t take_keystrokes() {
  const uint32_t keys = input.keystrokes;
  input.keystrokes = 0;
  return keys;
}

void clear_click() {
  input.click_column = 0;
  input.click_row = 0;
  input.click_recorded = false;
}

namespace {

// The clicks of buttons seen before a poll's pause become the keys of the
// screen that waits.
void take_clicks(uint16_t buttons) {
  if (!(buttons & 3)) return;
  hide_mouse_cursor();
  if (buttons & 1) left_click();
  if (buttons & 2) right_click();
  show_mouse_cursor();
}

// Takes the waiting key word; Ctrl-C ends the run as a break does.
KeyCode take_key() {
  KeyCode key = platform::bios_read_key();
  ++input.keystrokes;
  if (key == keys::kCtrlC) settings::fatal_exit(settings::ExitCode::control_break);
  return key;
}

}  // namespace

KeyCode wait_key() {
  platform::input_wait_begins();
  for (;;) {
    uint16_t buttons = poll_mouse_buttons();
    platform::delay_ms(kPollMs);
    take_clicks(buttons);
    // Not keystrokes: the statistics do not count them.
    if (KeyCode request = window_request_key(true)) return request;
    if (platform::dos_input_status(true)) return take_key();
  }
}

std::optional<KeyCode> wait_key_until(int64_t until_ms) {
  platform::input_wait_begins();
  for (;;) {
    const int64_t left = until_ms - platform::clock_ms();
    if (left <= 0) {
      platform::service_host();
      platform::check_break(true);
      if (KeyCode request = window_request_key(true)) return request;
      if (platform::bios_key_buffered()) return take_key();
      return std::nullopt;
    }
    uint16_t buttons = poll_mouse_buttons();
    platform::delay_ms(static_cast<int>(left < kPollMs ? left : kPollMs));
    take_clicks(buttons);
    if (KeyCode request = window_request_key(true)) return request;
    if (platform::dos_input_status(false)) return take_key();
  }
}

bool key_waiting() {
  return platform::dos_input_status(false) || window_request_key(false) != 0;
}

void stuff_key(KeyCode key) {
  platform::bios_stuff_key(key);
}

void reset_mouse() {
  platform::mouse_reset();
}
void show_mouse_cursor() {
  platform::mouse_show();
}
void hide_mouse_cursor() {
  platform::mouse_hide();
}

void wait_seconds(bool allow_key, int seconds) {
  if (allow_key) platform::input_wait_begins();
  int counted = 0;
  for (;;) {
    int32_t now = static_cast<int32_t>(platform::time_seconds());
    if (now != input.last_second) {
      input.last_second = now;
      ++counted;
    }
    if (counted >= seconds) return;
    if (!allow_key || !key_waiting()) continue;
    KeyCode key = wait_key();
    if (key == keys::kDel) {
      if (inputHooks.mark_entry) inputHooks.mark_entry(false);
    } else {
      settings::set_random_mode(false);
    }
    return;
  }
}

}  // namespace input
