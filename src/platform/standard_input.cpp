// The process's standard input as a source of a picture, and the host's
// word on paths typed on the command line before anything is started.
#include "platform/standard_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

bool standard_input_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

InputRead read_standard_input(void* buffer, size_t size, int wait_ms) {
  pollfd watch{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&watch, 1, wait_ms);
  if (ready < 0)
    return errno == EINTR ? InputRead{InputRead::Kind::nothing_yet, 0, 0}
                          : InputRead{InputRead::Kind::failed, 0, errno};
  if (ready == 0) return {InputRead::Kind::nothing_yet, 0, 0};
  const ssize_t got = ::read(STDIN_FILENO, buffer, size);
  if (got > 0) return {InputRead::Kind::bytes, static_cast<size_t>(got), 0};
  if (got == 0) return {InputRead::Kind::end, 0, 0};
  if (errno == EINTR || errno == EAGAIN) return {InputRead::Kind::nothing_yet, 0, 0};
  return {InputRead::Kind::failed, 0, errno};
}

int host_path_error(std::string_view typed) {
  if (typed.empty()) return ENOENT;
  if (typed.find('\0') != std::string_view::npos) return EINVAL;
  struct stat seen {};
  return ::stat(std::string(typed).c_str(), &seen) == 0 ? 0 : errno;
}

std::string system_message(int error) {
  return std::strerror(error);
}

}  // namespace platform
