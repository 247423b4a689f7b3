// The one way in: a fresh program on a fresh virtual PC, shown through a
// host. The executable, the test fixture, the tools, the benchmarks and the
// fuzz targets all start here, so that they start alike.
#include <unistd.h>

#include <climits>

#include "app/app.h"
#include "app/app_internal.h"
#include "decode/decode.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "store/store.h"
#include "textui/textui.h"

namespace app {

void reset_program(const platform::MachineProfile& profile) {
  // The subsystems first: they give their heap blocks and store handles
  // back to the machine that is about to be replaced.
  reset();
  decode::reset();
  display::reset();
  menu::reset();
  store::reset();
  textui::reset();
  platform::reset_all(profile);
  platform::dos_reset();
}

void boot(const BootConfig& config) {
  reset_program(config.profile);
  std::string cwd = config.host_cwd;
  if (cwd.empty()) {
    char buffer[PATH_MAX];
    cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
  }
  platform::dos_init(config.drives, cwd);
  platform::attach_host(config.host);
  // The calls that go up from a lower layer to the one that answers them.
  install_exit_routine(run_exit_routine);
  store::storeHooks.rows_stepped = decode::report_progress;
  menu::inputHooks.key_read = textui::count_keystroke;
  menu::inputHooks.last_text_row = textui::screen_last_row;
  menu::inputHooks.open_modes_menu = [] { display::set_current_mode(display::modes_menu()); };
  menu::inputHooks.mark_entry = menu::mark_current_entry;
  textui::textuiHooks.initial_video_mode = [] {
    return static_cast<int>(display::displayState.restoreVideoMode);
  };
  decode::decodeHooks.recently_shown = menu::last_ten_holds;
  decode::decodeHooks.forget_oldest = menu::last_ten_drop_oldest;
  decode::decodeHooks.record_shown = menu::last_ten_add;
}

}  // namespace app
