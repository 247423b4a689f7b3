// The test fixture's start for the decoders' tests: the layers up to the
// decoders alone, without menu and app.
#include "decode/decode.h"
#include "support/program_test.h"

namespace skimmo_test {

void boot(const platform::BootConfig& config) {
  decode::boot_lower_layers(config);
}

void reset_booted(const platform::MachineProfile& profile) {
  decode::reset_lower_layers(profile);
}

}  // namespace skimmo_test
