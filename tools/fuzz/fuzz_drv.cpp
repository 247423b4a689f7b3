// Fuzz target: the display driver file (SKIMMO.DRV) beside the configuration
// file, through the loader, with the shipped wide-screen driver's shared
// object beside it so that a file naming its functions loads and runs it:
// start-up, two images shown in the modes the program picks, and the normal
// end with the driver's shutdown.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "decode/decode.h"
#include "fuzz_common.h"

namespace {

// The shipped driver's shared object, copied into the work folder.
void copy_shipped_driver() {
  std::ifstream in(SKIMMO_DRIVER_DIR "/skimmo-wide.so", std::ios::binary);
  if (!in) return;  // a build without it: the loader's refusals only
  std::ostringstream bytes;
  bytes << in.rdbuf();
  fuzz::write_file("skimmo-wide.so", bytes.str());
  // Held loaded for the whole process: libFuzzer counts the object's
  // coverage, and would read its counters after the program unloads it.
  std::string path = fuzz::work_dir() + "/skimmo-wide.so";
  if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) std::fprintf(stderr, "%s\n", dlerror());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tree_written = (fuzz::write_picture_tree(), copy_shipped_driver(), true);
  (void)tree_written;
  fuzz::start_input({.user_gives_up_ms = 60'000, .prompts_answered = 4});
  fuzz::write_file("SKIMMO.DRV", fuzz::text_of(data, size));
  fuzz::run([] {
    fuzz::start_program();
    settings::pathBuffer = "C:\\SKIMMO.CFG";
    app::load_driver_and_statistics();
    decode::read_gif("C:\\SMALL.GIF", 1);
    decode::read_bmp("C:\\Colours.bmp", 1);
    settings::fatal_exit(settings::ExitCode::ok);
  });
  return 0;
}
