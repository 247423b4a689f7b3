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

// A window's X connection and id, and the X library SDL has loaded (only
// that one: nothing new is loaded), for as long as one call needs them.
class XWindowOf {
 public:
  explicit XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    window_ = info.info.x11.window;
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  }
  ~XWindowOf() {
    if (x11_) dlclose(x11_);  // drops only the reference taken here
  }
  XWindowOf(const XWindowOf&) = delete;
  XWindowOf& operator=(const XWindowOf&) = delete;

  // The X library's function `name`; null when the window is not an X
  // window or the library has none.
  template <typename Function>
  Function function(const char* name) const {
    return x11_ ? reinterpret_cast<Function>(dlsym(x11_, name)) : nullptr;
  }
  Display* display() const { return display_; }
  Window window() const { return window_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  void* x11_ = nullptr;
};

}  // namespace

bool server_window_rect(SDL_Window* window, SDL_Rect* rect) {
  const XWindowOf x(window);
  auto get_attributes = x.function<GetAttributes>("XGetWindowAttributes");
  auto translate = x.function<Translate>("XTranslateCoordinates");
  XWindowAttributes attributes{};
  if (!get_attributes || !translate || !get_attributes(x.display(), x.window(), &attributes))
    return false;
  int px = 0, py = 0;
  Window child = 0;
  if (!translate(x.display(), x.window(), attributes.root, 0, 0, &px, &py, &child)) return false;
  *rect = {px, py, attributes.width, attributes.height};
  return true;
}

bool listen_as_to_own(SDL_Window* window) {
  const XWindowOf x(window);
  auto select_input = x.function<SelectInput>("XSelectInput");
  auto flush = x.function<Flush>("XFlush");
  if (!select_input || !flush) return false;
  select_input(x.display(), x.window(),
               FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | PropertyChangeMask | StructureNotifyMask | KeymapStateMask);
  flush(x.display());
  return true;
}

void let_resize(SDL_Window* window) {
  const XWindowOf x(window);
  auto get_hints = x.function<GetHints>("XGetWMNormalHints");
  auto set_hints = x.function<SetHints>("XSetWMNormalHints");
  auto flush = x.function<Flush>("XFlush");
  XSizeHints hints{};
  long supplied = 0;
  if (!get_hints || !set_hints || !flush ||
      !get_hints(x.display(), x.window(), &hints, &supplied) ||
      !(hints.flags & (PMinSize | PMaxSize)))
    return;
  hints.flags &= ~(PMinSize | PMaxSize);
  set_hints(x.display(), x.window(), &hints);
  flush(x.display());
}

}  // namespace host::sdl
