// Fuzz target: the configuration file of colours, read at start-up and shown
// in the Configuration view.
#include "fuzz_common.h"
#include "textui/textui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_input({.script = "Esc"});
  fuzz::write_file("SKIMMO.CFG", fuzz::text_of(data, size));
  fuzz::run([] {
    textui::load_configuration("C:\\SKIMMO.CFG");
    textui::show_configuration_view();
  });
  return 0;
}
