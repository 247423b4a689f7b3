// Video start-up and the return to text mode.
#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace display {

namespace {

constexpr int kTextModePauseMs = 50;  // for the monitor to settle on text mode

}  // namespace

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
  textui::set_start_up_geometry(now, platform::console_columns(), rows);
}

void read_text_geometry() {
  textui::set_text_geometry(platform::console_columns(), platform::console_rows());
}

void enter_text_mode() {
  platform::bios_set_video_mode(app::settings.menuTextMode);
  platform::console_set_cursor(platform::CursorShape::hidden);
  read_text_geometry();
  platform::settle_delay_ms(kTextModePauseMs);
}

void reset() {
  release_display_driver();
  ModeTable = {};
  displayState = {};
  displayOps = {};
}

}  // namespace display
