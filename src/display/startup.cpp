// Video start-up and the return to text mode.
#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace display {

void video_startup() {
  int found = platform::bios_video_mode();
  platform::bios_set_video_mode(app::settings.menuTextMode);
  int now = platform::console_mode();
  int rows = platform::console_rows();
  int restore = found == 3 || found == 7 ? found : now;
  displayState.restoreVideoMode = static_cast<uint8_t>(restore == 64 ? 3 : restore);
  displayState.videoSegment = 0xA000;
  platform::console_set_cursor(platform::CursorShape::hidden);
  menu::reset_mouse();
  vesa_probe(ModeTable);
  read_text_geometry();
  textui::geometry.text_mode = static_cast<uint8_t>(now);
  textui::geometry.startup_columns = static_cast<uint8_t>(platform::console_columns());
  textui::geometry.startup_rows = static_cast<uint8_t>(rows);
}

void read_text_geometry() {
  const int rows = platform::console_rows();
  textui::geometry.screen_columns = static_cast<uint8_t>(platform::console_columns());
  textui::geometry.screen_last_row = static_cast<uint8_t>(rows - 1);
  textui::geometry.menu_last_row = static_cast<int16_t>(rows - 2);
}

void enter_text_mode() {
  platform::bios_set_video_mode(app::settings.menuTextMode);
  platform::console_set_cursor(platform::CursorShape::hidden);
  read_text_geometry();
  platform::delay_ms(50);
}

void reset() {
  release_display_driver();
  ModeTable = {};
  displayState = {};
  displayOps = {};
}

}  // namespace display
