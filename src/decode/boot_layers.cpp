// The start of the layers from the platform up to the decoders: their
// state reset on a fresh machine, the DOS drives mapped, the host attached,
// and the hooks by which a layer among them calls one above it. app::boot
// adds menu and app on top; the decoders' unit tests start here alone.
#include <unistd.h>

#include <climits>

#include "decode/decode.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"
#include "textui/textui.h"

namespace decode {

void reset_lower_layers(const platform::MachineProfile& profile) {
  // The layers give their heap blocks and store handles back to the machine
  // that is about to be replaced, then the machine goes.
  settings::reset_settings();
  input::reset_input();
  reset();
  display::reset();
  store::reset();
  textui::reset();
  platform::reset_all(profile);
  platform::dos_reset();
}

void boot_lower_layers(const platform::BootConfig& config) {
  reset_lower_layers(config.profile);
  std::string cwd = config.host_cwd;
  if (cwd.empty()) {
    char buffer[PATH_MAX];
    cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
  }
  platform::dos_init(config.drives, cwd);
  platform::attach_host(config.host);
  // The calls that go up among these layers; those to the layers above
  // stay empty until those layers install theirs.
  settings::install_exit_routine(nullptr);
  decodeHooks = {};
  input::inputHooks = {};
  store::storeHooks.rows_stepped = report_progress;
}

}  // namespace decode
