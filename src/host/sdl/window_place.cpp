// The window's place from the X server, and the events a window SDL took
// over is to send it. SDL loads the X library at run time
// and so does this: the program does not link it, and a display of another
// kind simply has no answer here.
#include "host/sdl/window_place.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace host::sdl {

namespace {

using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
using Translate = Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*);
using SelectInput = int (*)(Display*, Window, long);
using GetHints = Status (*)(Display*, Window, XSizeHints*, long*);
using SetHints = void (*)(Display*, Window, XSizeHints*);
using Flush = int (*)(Display*);

}  // namespace

bool server_window_rect(SDL_Window* window, SDL_Rect* rect) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // Only the library SDL has loaded already; nothing new is loaded.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return false;
  auto get_attributes = reinterpret_cast<GetAttributes>(dlsym(x11, "XGetWindowAttributes"));
  auto translate = reinterpret_cast<Translate>(dlsym(x11, "XTranslateCoordinates"));
  bool ok = false;
  XWindowAttributes attributes{};
  if (get_attributes && translate &&
      get_attributes(info.info.x11.display, info.info.x11.window, &attributes)) {
    int x = 0, y = 0;
    Window child = 0;
    if (translate(info.info.x11.display, info.info.x11.window, attributes.root, 0, 0, &x, &y,
                  &child)) {
      *rect = {x, y, attributes.width, attributes.height};
      ok = true;
    }
  }
  dlclose(x11);  // drops only the reference taken here
  return ok;
}

bool listen_as_to_own(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return false;
  auto select_input = reinterpret_cast<SelectInput>(dlsym(x11, "XSelectInput"));
  auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  const bool ok = select_input && flush;
  if (ok) {
    select_input(info.info.x11.display, info.info.x11.window,
                 FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | PropertyChangeMask | StructureNotifyMask | KeymapStateMask);
    flush(info.info.x11.display);
  }
  dlclose(x11);
  return ok;
}

void let_resize(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  auto get_hints = reinterpret_cast<GetHints>(dlsym(x11, "XGetWMNormalHints"));
  auto set_hints = reinterpret_cast<SetHints>(dlsym(x11, "XSetWMNormalHints"));
  auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  XSizeHints hints{};
  long supplied = 0;
  if (get_hints && set_hints && flush &&
      get_hints(info.info.x11.display, info.info.x11.window, &hints, &supplied) &&
      (hints.flags & (PMinSize | PMaxSize))) {
    hints.flags &= ~(PMinSize | PMaxSize);
    set_hints(info.info.x11.display, info.info.x11.window, &hints);
    flush(info.info.x11.display);
  }
  dlclose(x11);
}

}  // namespace host::sdl
