// The test fixture's start: the whole program, as the executable starts.
#include "app/app.h"
#include "support/program_test.h"

namespace skimmo_test {

void boot(const platform::BootConfig& config) {
  app::boot(config);
}

void reset_booted(const platform::MachineProfile& profile) {
  app::reset_program(profile);
}

}  // namespace skimmo_test
