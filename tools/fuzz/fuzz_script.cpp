// Fuzz target: the SKIMMO_INPUT script. A script that parses drives the whole
// program from its entry on, over a small picture tree written anew
// for every input (the keys may delete files).
#include "app/app.h"
#include "fuzz_common.h"
#include "host/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  std::vector<host::ScriptEvent> events;
  host::ScriptError error;
  if (!host::parse_script(text, &events, &error)) {
    FUZZ_CHECK(!error.token.empty() && error.position >= 1);
    return 0;
  }
  fuzz::write_picture_tree();
  fuzz::start_input({.script = std::string(text), .user_gives_up_ms = 20 * 60'000});
  fuzz::run([] {
    char program[] = "C:\\SKIMMO.EXE";
    char* argv[] = {program, nullptr};
    app::program_entry(1, argv);
  });
  return 0;
}
