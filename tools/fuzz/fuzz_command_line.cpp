// Fuzz target: the command line, one argument a line, through the program's
// entry over a small picture tree written anew for every input (option E
// writes a log file, option C runs a command file of the tree).
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The picture of a "-" argument comes from an empty standard input: the
  // fuzzer's own is nobody's picture, and must never keep a run waiting.
  static const bool no_input = [] {
    int none = open("/dev/null", O_RDONLY);
    return none >= 0 && dup2(none, STDIN_FILENO) >= 0;
  }();
  (void)no_input;
  std::string_view text = fuzz::text_of(data, size);
  std::vector<std::string> args = {"C:\\SKIMMO.EXE"};
  while (!text.empty() && args.size() < 16) {
    size_t end = text.find('\n');
    args.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  fuzz::write_picture_tree();
  fuzz::start_input({.user_gives_up_ms = 60'000, .prompts_answered = 4});
  fuzz::run([&] { app::program_entry(static_cast<int>(args.size()), argv.data()); });
  return 0;
}
