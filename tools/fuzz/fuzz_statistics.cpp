// Fuzz target: the statistics file, loaded, counted on, saved, read back and
// shown as the exit routine shows it.
#include "app/app.h"
#include "fuzz_common.h"
#include "textui/textui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_input();
  fuzz::write_file("SKIMMO.STC", fuzz::text_of(data, size));
  settings::set_statistics_file("C:", "\\SKIMMO.STC");
  fuzz::run([size] {
    textui::load_statistics();
    for (int i = 0; i < 12; ++i) {
      textui::count_keystrokes(1);
      textui::count_image(static_cast<uint32_t>(size) * 0x9E3779B9u);
    }
    textui::reset_statistics();
    textui::load_statistics();
    textui::show_statistics();
  });
  return 0;
}
