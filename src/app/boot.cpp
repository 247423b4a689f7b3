// The one way in: a fresh program on a fresh virtual PC, shown through a
// host. The executable, the test fixture, the tools, the benchmarks and the
// fuzz targets all start here, so that they start alike; the layers up to
// the decoders start in decode::boot_lower_layers, which the decoders' own
// tests call alone.
#include "app/app.h"
#include "app/app_internal.h"
#include "decode/decode.h"
#include "menu/menu.h"

namespace app {

void reset_program(const platform::MachineProfile& profile) {
  // The upper layers first; the lower ones give their heap blocks and store
  // handles back to the machine before it is replaced.
  reset();
  menu::reset();
  decode::reset_lower_layers(profile);
}

void boot(const BootConfig& config) {
  reset();
  menu::reset();
  decode::boot_lower_layers(config);
  // The calls that go up from a lower layer to menu and app.
  install_exit_routine(run_exit_routine);
  input::inputHooks.mark_entry = menu::mark_shown_file;
  decode::decodeHooks.recently_shown = menu::last_ten_holds;
  decode::decodeHooks.forget_oldest = menu::last_ten_drop_oldest;
  decode::decodeHooks.record_shown = menu::last_ten_add;
}

}  // namespace app
