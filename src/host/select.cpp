// Choice of host by the environment.
#include "host/select.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/headless/headless_host.h"
#include "host/sdl_module.h"
#include "host/tty/tty_host.h"
#include "host/window_start.h"
#include "host/x11_module.h"
#include "platform/plugin.h"

namespace host {

namespace {

// The directory of the running executable.
std::string executable_directory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A module of the program's, found beside the executable (a build tree)
// or in ../lib/skimmo/ (an installed copy); null when it is not there or
// the libraries it needs cannot be loaded. A module that others could have
// written is not loaded: a line on standard error says so. A module stays
// loaded for the rest of the run: a host's code lives in it.
void* open_module(const char* name) {
  const std::string dir = executable_directory();
  for (const std::string& path : {dir + "/" + name, dir + "/../lib/skimmo/" + name}) {
    if (access(path.c_str(), F_OK) != 0) continue;
    if (std::string why; !platform::code_place_trusted(path, &why)) {
      std::fprintf(stderr, "skimmo: %s not loaded: %s\n", path.c_str(), why.c_str());
      continue;
    }
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

// The window host in the quick window's X window, its module loaded now.
platform::Host* adopt_quick_window(unsigned long xwindow) {
  void* module = open_module(kSdlModuleName);
  if (!module) return nullptr;
  auto adopt = reinterpret_cast<SdlAdoptFactory>(dlsym(module, kSdlAdoptName));
  return adopt ? adopt(xwindow) : nullptr;
}

// The quick window, where the window host would talk X and opens a window
// (not full screen at once, which the window host does itself); null
// otherwise, or when the display cannot give it.
std::unique_ptr<QuickWindow> open_quick_window() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  if (const char* driver = std::getenv("SDL_VIDEODRIVER");
      driver && *driver && std::string(driver) != "x11")
    return nullptr;
  if (const char* full = std::getenv("SKIMMO_FULLSCREEN"); full && std::string(full) == "1")
    return nullptr;
  void* module = open_module(kX11ModuleName);
  if (!module) return nullptr;
  auto open = reinterpret_cast<QuickWindowFactory>(dlsym(module, kQuickWindowFactoryName));
  return std::unique_ptr<QuickWindow>(open ? open() : nullptr);
}

// The window host; null when its module or the libraries it needs cannot
// be loaded, or no window can be opened. On an X display it starts in the
// quick window and loads its own module when it is first needed.
std::unique_ptr<platform::Host> open_sdl_host() {
  if (auto quick = open_quick_window())
    return start_in_quick_window(std::move(quick), adopt_quick_window);
  void* module = open_module(kSdlModuleName);
  if (!module) return nullptr;
  auto make = reinterpret_cast<SdlHostFactory>(dlsym(module, kSdlFactoryName));
  if (!make) return nullptr;
  return std::unique_ptr<platform::Host>(make());
}

// A graphical display is named (reachable or not, opening the window tells).
bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

std::unique_ptr<platform::Host> select_host(std::string* error) {
  const char* named = std::getenv("SKIMMO_HOST");
  std::string name = named ? named : "";
  if (name == "headless") {
    auto h = make_headless_host_from_env();
    if (!h) *error = "";  // the script's fault is already reported
    return h;
  }
  if (name == "sdl") {
    auto h = open_sdl_host();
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
  if (display_named())
    if (auto h = open_sdl_host()) return h;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
    if (auto h = tty::make_tty_host()) return h;
  auto h = make_headless_host_from_env();
  if (!h) {
    *error = "";
    return h;
  }
  // Without a script, a run that needs no key (-v, a listing sent to a
  // pipe) still works; one that waits for a key says how to get a place to
  // show on, instead of ending as an exhausted script.
  if (!std::getenv("SKIMMO_INPUT")) h->set_unattended(kNowhereToShow);
  return h;
}

}  // namespace host
