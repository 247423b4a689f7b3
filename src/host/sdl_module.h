#pragma once
// The window host's module: what the host choice (host/select.cpp) looks up
// in it when it opens a window. The module is built from host/sdl/, which
// implements this, and loaded only then, so that SDL is never loaded for the
// other hosts.

#include "platform/host.h"

namespace host {

// The file name of the module, beside the executable.
inline constexpr const char* kSdlModuleName = "skimmo-sdl.so";
// The factory it exports: a new window host, or null when no display can
// be opened. The caller owns the host.
inline constexpr const char* kSdlFactoryName = "skimmo_make_sdl_host";
using SdlHostFactory = platform::Host* (*)();
// The same host in an X window already on the screen (the quick window's,
// host/x11_module.h): null when the library cannot take it.
inline constexpr const char* kSdlAdoptName = "skimmo_adopt_x11_window";
using SdlAdoptFactory = platform::Host* (*)(unsigned long xwindow);

}  // namespace host
