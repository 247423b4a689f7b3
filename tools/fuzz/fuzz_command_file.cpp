// Fuzz target: a command file run as a show over a small picture tree. The
// scripted user answers prompts with a key and, after a virtual minute, presses
// ESC, which ends a show that loops; nothing relies on a show ending by
// itself.
#include "app/app.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tree_written = (fuzz::write_picture_tree(), true);
  (void)tree_written;
  fuzz::start_input({.user_gives_up_ms = 60'000, .prompts_answered = 8});
  fuzz::write_file("FUZZ.SHW", fuzz::text_of(data, size));
  fuzz::run([] {
    fuzz::start_program();
    app::run_command_file("C:\\FUZZ.SHW");
  });
  return 0;
}
