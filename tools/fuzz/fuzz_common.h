#pragma once
// What the fuzz targets share. Every input starts from a fresh program on a
// fresh virtual PC shown through a fresh headless host (`start_input`), and
// runs inside `run`, which turns the end of the process into a return, so
// that no limit or state carries from one input to the next and no target
// ever exits. The C: drive of every input is a folder of the fuzzing process
// alone, so nothing an input does can reach any other file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace fuzz {

// How an input's machine starts.
struct Start {
  platform::MachineProfile profile = default_profile();
  // Input events, as SKIMMO_INPUT writes them.
  std::string script;
  // Virtual milliseconds of the run after which the host presses ESC once, as
  // a user who has seen enough; and after which a run still going ends as a
  // used-up script does. 0: no such user.
  int64_t user_gives_up_ms = 0;
  // Prompts the user answers with a key once the script is used up (a
  // blocking wait for a key); after these the run ends as a used-up script
  // ends it.
  int prompts_answered = 0;
  // The drive table, as SKIMMO_DRIVES writes it; empty: C: is `work_dir()`.
  std::string drives;
  // The host's working directory at start; empty: `work_dir()`.
  std::string host_cwd;

  static platform::MachineProfile default_profile();
};

// The program's boot on a fresh machine with a new headless host: program
// state, virtual PC, DOS drives (C: is `work_dir()`, current directory its
// root), the host attached.
void start_input(const Start& start = {});

// What the program's entry does before the command line: video start-up,
// the store, the exit routine's handlers. A processor fault caught by the
// program's handler is reported by `run` as a finding.
void start_program();

// `start_input` for the decoder targets: the store ready, and a reader sink
// of their own that shows no screen and reads every stored row back.
void start_decoder_input();

// Runs `body` as the program's run; the exit status it ended with, or -1
// when it returned. Whatever the ended run held (heap blocks, open files, the
// log file) is given back, as the end of a process would.
int run(const std::function<void()>& body);

// The process's own folder, the host root of drive C:.
const std::string& work_dir();
// Empties the work folder (everything an earlier input left there).
void clear_work_dir();
// Writes `bytes` to the file `name` (a path below the work folder, "/"
// separated; missing folders are made).
void write_file(const std::string& name, std::string_view bytes);

// A small picture tree for the targets that browse, show or look up files:
// GIF and BMP images, a JPEG-named file that is not one, a folder with more
// images, a command file. Written anew with `clear_work_dir` first.
void write_picture_tree();

// A whole fuzz input as text.
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// SKIMMO_FUZZ_TRACE is set: targets say what an input does.
bool tracing();

// Stops the run with a report when an invariant of the program fails.
[[noreturn]] void fail(const char* what);
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::fail(#condition))

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
