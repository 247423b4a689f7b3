#pragma once
// The window host's quick start on an X display: the first screens go to a
// plain X11 window (host/x11_module.h) while the window host's library is
// still unloaded; at the program's first wait for a key, or a moment into
// a long first task, the window host takes that same window over.

#include <functional>
#include <memory>

#include "host/x11_module.h"
#include "platform/host.h"

namespace host {

// Makes the window host for an X window, loading it then; null when it
// cannot.
using WindowAdopter = std::function<platform::Host*(unsigned long xwindow)>;

// The window host over `window` (owned from now on); `adopt` is called
// once, when the window host is first needed.
std::unique_ptr<platform::Host> start_in_quick_window(std::unique_ptr<QuickWindow> window,
                                                      WindowAdopter adopt);

}  // namespace host
