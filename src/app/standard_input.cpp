// The "-" operand: the picture on standard input, copied to a file of the
// swap place so that the readers can seek in it like in any file.
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "app/app_internal.h"
#include "platform/platform.h"
#include "store/store.h"

namespace app {

namespace {

constexpr size_t kChunk = 64 * 1024;
// How long one look at standard input waits before breaks are looked for.
constexpr int kLookMs = 100;

void report(const std::string& what) {
  platform::stream_write(error_stream(), "skimmo: standard input: ");
  platform::stream_write(error_stream(), what);
  platform::stream_write(error_stream(), "\n");
}

}  // namespace

void delete_standard_input_copy() {
  if (!appState.standardInputFile) return;
  platform::file_close(appState.standardInputFile);
  appState.standardInputFile = nullptr;
  appState.standardInputCopy.clear();
}

std::optional<std::string> standard_input_copy(int idle_limit_ms) {
  if (!appState.standardInputCopy.empty()) return appState.standardInputCopy;
  // A person at a terminal is no picture (the command line refuses it
  // before the run starts; a run started otherwise is told here).
  if (platform::standard_input_is_terminal()) {
    report("is a terminal, not a picture");
    return std::nullopt;
  }
  platform::File* file = platform::file_create_unnamed(store::swap_host_directory());
  if (!file) {
    report("no file for its copy could be made in " + store::swap_directory());
    return std::nullopt;
  }
  // No name on disk, so nothing is left behind whatever ends the run; the
  // readers open it again through its descriptor, held until the exit.
  const std::string path = platform::file_reopen_path(file);
  appState.standardInputCopy = path;
  appState.standardInputFile = file;
  std::vector<char> chunk(kChunk);
  int idle_ms = 0;
  for (;;) {
    // A break (Ctrl-C) while the input is slow ends the run as ever.
    platform::check_break();
    platform::InputRead got = platform::read_standard_input(chunk.data(), chunk.size(), kLookMs);
    if (got.kind == platform::InputRead::Kind::end) break;
    if (got.kind == platform::InputRead::Kind::failed) {
      report(platform::system_message(got.error));
      break;
    }
    if (got.kind == platform::InputRead::Kind::nothing_yet) {
      idle_ms += kLookMs;
      if (idle_ms < idle_limit_ms) continue;
      char said[96];
      std::snprintf(said, sizeof said, "nothing more came for %g seconds; what came is shown",
                    idle_limit_ms / 1000.0);
      report(said);
      break;
    }
    idle_ms = 0;
    // The swap place's disk bounds the copy: a picture that does not fit
    // is shown as far as it came.
    if (platform::file_write(file, chunk.data(), got.count) != got.count) {
      report("the copy does not fit on the disk of " + store::swap_directory());
      break;
    }
  }
  if (!platform::file_flush(file))
    report("the copy does not fit on the disk of " + store::swap_directory());
  return path;
}

}  // namespace app
