// Choice of host by the environment.
#include "host/select.h"

#include <unistd.h>

#include <cstdlib>

#include "host/headless/headless_host.h"
#include "host/sdl/sdl_host.h"
#include "host/tty/tty_host.h"

namespace host {

std::unique_ptr<platform::Host> select_host(std::string* error) {
  const char* named = std::getenv("SKIMMO_HOST");
  std::string name = named ? named : "";
  if (name == "headless") {
    auto h = make_headless_host_from_env();
    if (!h) *error = "";  // the script's fault is already reported
    return h;
  }
  if (name == "sdl") {
    auto h = sdl::make_sdl_host();
    if (!h) *error = "cannot open a window (SKIMMO_HOST=sdl)";
    return h;
  }
  if (name == "tty") {
    auto h = tty::make_tty_host();
    if (!h) *error = "standard input and output are not a usable terminal (SKIMMO_HOST=tty)";
    return h;
  }
  if (!name.empty()) {
    *error = "SKIMMO_HOST: unknown host \"" + name + "\" (headless, sdl or tty)";
    return nullptr;
  }
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
    if (auto h = sdl::make_sdl_host()) return h;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
    if (auto h = tty::make_tty_host()) return h;
  auto h = make_headless_host_from_env();
  if (!h) *error = "";
  return h;
}

}  // namespace host
