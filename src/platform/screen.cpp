// The screen as a host shows it, and the reset of the whole machine.
#include "platform/platform.h"

namespace platform {

ScreenView screen_view() {
  ScreenView view;
  view.serial = video_state.serial;
  view.graphics = video_state.graphics;
  view.cells = console_state.cells.data();
  view.columns = console_state.columns;
  view.rows = console_state.rows;
  view.cell_height = console_state.rows == 50 ? 8 : 16;
  view.cursor_column = console_state.cursor_x;
  view.cursor_row = console_state.cursor_y;
  view.cursor_visible = console_state.cursor != CursorShape::hidden;
  view.mouse_visible = mouse_state.visible > 0;
  view.mouse_column = mouse_state.column;
  view.mouse_row = mouse_state.row;
  view.overscan = video_state.overscan;
  if (video_state.graphics) {
    view.width = video_state.width;
    view.height = video_state.height;
    view.pixels = video_state.frame_shown ? video_state.frame.data() : video_state.vram.data();
    view.dac = video_state.dac.data();
    view.square_pixels = video_state.frame_shown;
  }
  return view;
}

void service_host_now_and_then() {
  constexpr int64_t kRefreshMs = 16;
  int64_t now = host().clock_ms();
  int64_t since = now - process_state.last_service_ms;
  if (since >= 0 && since < kRefreshMs) return;
  service_host();
  // Counted from the end of the showing: a host slow to show a frame (a
  // software renderer) still leaves the program most of its time.
  process_state.last_service_ms = host().clock_ms();
}

void input_wait_begins() {
  host().input_wait_begins(screen_view());
}

void set_screen_title(std::string_view utf8) {
  if (video_state.title == utf8) return;
  video_state.title = std::string(utf8);
  host().set_title(video_state.title);
}

const std::string& screen_title() {
  return video_state.title;
}

void reset_all(const MachineProfile& profile) {
  machine_state.profile = profile;
  console_reset();
  keyboard_reset();
  mouse_reset_state();
  video_reset();
  heap_reset();
  xms_reset();
  ems_reset();
  side_files_reset();
  clear_break();
  process_state.break_every_call = false;
  process_state.break_handler = nullptr;
  process_state.device_error_handler = nullptr;
  console_set_mode(profile.start_mode);
  video_state.bios_mode = profile.start_mode;
}

}  // namespace platform
