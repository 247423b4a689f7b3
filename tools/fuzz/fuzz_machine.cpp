// Fuzz target: the SKIMMO_MACHINE settings. A profile that parses starts the
// virtual PC, shows a small and a wide image in the mode the program picks
// for it and lists the display modes.
#include <algorithm>

#include "app/app.h"
#include "decode/decode.h"
#include "display/display.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tree_written = (fuzz::write_picture_tree(), true);
  (void)tree_written;
  std::string error;
  platform::MachineProfile profile =
      platform::parse_machine_profile(fuzz::text_of(data, size), &error);
  if (!error.empty()) return 0;
  // No input may take more than this of the host's memory.
  constexpr int64_t kMemoryCap = 64 << 20;
  profile.conv_cap = profile.conv_cap < 0 ? kMemoryCap : std::min(profile.conv_cap, kMemoryCap);
  profile.xms_bytes = std::min(profile.xms_bytes, kMemoryCap);
  profile.ems_bytes = std::min(profile.ems_bytes, kMemoryCap);
  fuzz::start_input({.profile = profile, .user_gives_up_ms = 60'000, .prompts_answered = 4});
  fuzz::run([] {
    fuzz::start_program();
    app::load_driver_and_statistics();
    decode::read_gif("C:\\SMALL.GIF", 1);
    decode::read_gif("C:\\wide.gif", 1);
    decode::read_bmp("C:\\Colours.bmp", 1);
    display::list_modes();
  });
  return 0;
}
