#pragma once
// The process's standard input as a source of a picture, and the host's
// word on paths typed on the command line before anything is started.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Standard input is a terminal (a person, not a picture).
bool standard_input_is_terminal();

// One read of standard input, waiting at most `wait_ms` for bytes.
struct InputRead {
  enum class Kind { bytes, nothing_yet, end, failed };
  Kind kind = Kind::end;
  size_t count = 0;  // bytes: how many were read
  int error = 0;     // failed: the host's error number
};
InputRead read_standard_input(void* buffer, size_t size, int wait_ms);

// 0 when `typed` (relative to the working directory) names something the
// host can reach, else the host's error number (ENOENT, EACCES, ...).
int host_path_error(std::string_view typed);
// The host's message for an error number ("No such file or directory").
std::string system_message(int error);

}  // namespace platform
