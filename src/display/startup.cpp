// Video start-up and the return to text mode.
#include "display/display.h"
#include "input/input.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace display {

namespace {

constexpr int kTextModePauseMs = 50;  // for the monitor to settle on text mode

}  // namespace

void video_startup() {
  // Read before the next line changes the mode, since it may be the one to restore.
  int found = platform::bios_video_mode();
  platform::bios_set_video_mode(settings::settings.menuTextMode);
  int now = platform::console_mode();
  int rows = platform::console_rows();
  // Only modes 3 and 7 are restored as found; after any other, such as a graphics mode, the mode
  // now in force is used, with 64 replaced by 3.
  int restore = found == 3 || found == 7 ? found : now;
  displayState.restoreVideoMode = static_cast<uint8_t>(restore == 64 ? 3 : restore);
  displayState.videoSegment = 0xA000;
  platform::console_set_cursor(platform::CursorShape::hidden);
  input::reset_mouse();
  vesa_probe(ModeTable);
  read_text_geometry();
  textui::set_start_up_geometry(displayState.restoreVideoMode, now, platform::console_columns(),
                                rows);
}

void read_text_geometry() {
  textui::set_text_geometry(platform::console_columns(), platform::console_rows());
}

// The geometry is read after the mode is set, because the new mode decides the columns and rows.
void enter_text_mode() {
  platform::bios_set_video_mode(settings::settings.menuTextMode);
  platform::console_set_cursor(platform::CursorShape::hidden);
  read_text_geometry();
  platform::settle_delay_ms(kTextModePauseMs);
}

void reset() {
  // Must come first: drop_driver needs the slots and row names as they are to let go of the
  // driver.
  release_display_driver();
  ModeTable = {};
  displayState = {};
  displayOps = {};
}

}  // namespace display
