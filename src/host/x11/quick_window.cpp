// The quick window: the PC's screen in a plain X11 window, drawn through
// shared memory, from the program's first moments until the window host
// takes the window over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/sdl/psf_font.h"
#include "host/sdl/screen_render.h"
#include "host/x11_module.h"

namespace host::x11 {

namespace {

using sdl::Argb;

int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Set by the error handler while the shared memory is being attached: a
// server that cannot reach this machine's memory (a remote display)
// refuses it.
bool attach_failed = false;
int note_attach_error(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

// The monitor the window opens on: the primary one where the server names
// it, else the first that shows anything, else the whole screen.
void desktop_bounds(Display* display, Window root, int* x, int* y, int* w, int* h) {
  *x = 0, *y = 0;
  *w = DisplayWidth(display, DefaultScreen(display));
  *h = DisplayHeight(display, DefaultScreen(display));
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return;
  const RROutput primary = XRRGetOutputPrimary(display, root);
  RRCrtc chosen = 0;
  for (int i = 0; i < resources->noutput && !chosen; ++i) {
    if (primary && resources->outputs[i] != primary) continue;
    if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
      if (info->connection == RR_Connected && info->crtc) chosen = info->crtc;
      XRRFreeOutputInfo(info);
    }
  }
  for (int i = 0; i < resources->ncrtc && !chosen; ++i) {
    if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i])) {
      if (info->mode && info->width && info->height) chosen = resources->crtcs[i];
      XRRFreeCrtcInfo(info);
    }
  }
  if (chosen)
    if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, chosen)) {
      if (info->width && info->height) {
        *x = info->x, *y = info->y;
        *w = static_cast<int>(info->width), *h = static_cast<int>(info->height);
      }
      XRRFreeCrtcInfo(info);
    }
  XRRFreeScreenResources(resources);
}

class X11QuickWindow final : public QuickWindow {
 public:
  ~X11QuickWindow() override;
  // Opens the display and maps the window; false when this display cannot
  // be drawn into as 32-bit pixels.
  bool open();

  void present(const platform::ScreenView& view) override;
  bool pump() override;
  void set_title(std::string_view utf8) override;
  unsigned long hand_over() override;

 private:
  bool make_image(int width, int height);
  void drop_image();
  void draw();
  void wait_read();
  static Bool is_completion(Display*, XEvent* event, XPointer self);
  const sdl::Cp437Font& font(int cell_height);

  Display* display_ = nullptr;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  Atom wm_delete_ = 0, wm_protocols_ = 0, net_wm_name_ = 0, utf8_string_ = 0;
  int width_ = 0, height_ = 0;  // the window's size, as the server last told it
  // The window's pixels: shared with the server, or sent with each frame.
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
  bool try_shared_ = true;
  int completion_type_ = -1;  // the event that says the server has read shared pixels
  bool reading_ = false;      // the server may still be reading them
  // The last screen, rendered at its own size, and its border colour.
  std::vector<Argb> picture_;
  int picture_w_ = 0, picture_h_ = 0;
  Argb border_ = 0;
  platform::ScreenView shape_;  // what the placement needs of the last view
  bool drawing_ = true;
  sdl::Cp437Font font16_, font8_;
};

X11QuickWindow::~X11QuickWindow() {
  if (!display_) return;
  drop_image();
  if (gc_) XFreeGC(display_, gc_);
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

bool X11QuickWindow::open() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  const int screen = DefaultScreen(display_);
  visual_ = DefaultVisual(display_, screen);
  depth_ = DefaultDepth(display_, screen);
  // Pixels are written as 0xRRGGBB words in this machine's byte order.
  const uint32_t probe = 1;
  const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  if (visual_->c_class != TrueColor || depth_ < 24 || visual_->red_mask != 0xFF0000 ||
      visual_->green_mask != 0xFF00 || visual_->blue_mask != 0xFF ||
      ImageByteOrder(display_) != (little ? LSBFirst : MSBFirst))
    return false;
  const Window root = RootWindow(display_, screen);
  int dx = 0, dy = 0, dw = 0, dh = 0;
  desktop_bounds(display_, root, &dx, &dy, &dw, &dh);
  sdl::default_window_size(dw, dh, &width_, &height_);
  const int x = dx + (dw - width_) / 2, y = dy + (dh - height_) / 2;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display_, screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, root, x, y, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, depth_, InputOutput, visual_,
                          CWBackPixel | CWEventMask, &attributes);
  gc_ = XCreateGC(display_, window_, 0, nullptr);

  // What the window host's own windows carry: name, class, machine and
  // process, the place asked for, input wanted, and the close request.
  XSizeHints* size = XAllocSizeHints();
  XWMHints* wm = XAllocWMHints();
  XClassHint* klass = XAllocClassHint();
  char name[] = "skimmo";
  char title[] = "SKIMMO";
  if (size) size->flags = USPosition | PSize, size->x = x, size->y = y;
  if (size) size->width = width_, size->height = height_;
  if (wm) wm->flags = InputHint | StateHint, wm->input = True, wm->initial_state = NormalState;
  if (klass) klass->res_name = name, klass->res_class = name;
  XTextProperty text{};
  char* titles[] = {title};
  XStringListToTextProperty(titles, 1, &text);
  XSetWMProperties(display_, window_, &text, &text, nullptr, 0, size, wm, klass);
  if (text.value) XFree(text.value);
  if (size) XFree(size);
  if (wm) XFree(wm);
  if (klass) XFree(klass);
  // Every name asked for at once: one trip to the server.
  char* names[] = {const_cast<char*>("WM_PROTOCOLS"),
                   const_cast<char*>("WM_DELETE_WINDOW"),
                   const_cast<char*>("_NET_WM_NAME"),
                   const_cast<char*>("UTF8_STRING"),
                   const_cast<char*>("_NET_WM_PID"),
                   const_cast<char*>("_NET_WM_WINDOW_TYPE"),
                   const_cast<char*>("_NET_WM_WINDOW_TYPE_NORMAL"),
                   const_cast<char*>("_NET_WM_BYPASS_COMPOSITOR")};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(display_, names, static_cast<int>(std::size(names)), False, atoms);
  wm_protocols_ = atoms[0];
  wm_delete_ = atoms[1];
  net_wm_name_ = atoms[2];
  utf8_string_ = atoms[3];
  XChangeProperty(display_, window_, wm_protocols_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&wm_delete_), 1);
  set_title("SKIMMO");
  const long pid = getpid();
  XChangeProperty(display_, window_, atoms[4], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XChangeProperty(display_, window_, atoms[5], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&atoms[6]), 1);
  // A normal window draws straight to the screen, past any compositor.
  const long bypass = 1;
  XChangeProperty(display_, window_, atoms[7], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&bypass), 1);
  XMapWindow(display_, window_);
  XFlush(display_);
  return true;
}

void X11QuickWindow::drop_image() {
  if (!image_) return;
  wait_read();
  if (shared_) {
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);  // frees the pixels of an image that is not shared
  image_ = nullptr;
  shared_ = false;
}

bool X11QuickWindow::make_image(int width, int height) {
  if (image_ && image_->width == width && image_->height == height) return true;
  drop_image();
  if (width <= 0 || height <= 0) return false;
  if (try_shared_ && XShmQueryExtension(display_)) {
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                             &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ && image_->bits_per_pixel == 32) {
      shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height,
                          IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
          image_->data = shm_.shmaddr;
          shm_.readOnly = False;
          attach_failed = false;
          XErrorHandler before = XSetErrorHandler(note_attach_error);
          const bool attached = XShmAttach(display_, &shm_);
          XSync(display_, False);
          XSetErrorHandler(before);
          shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes with the last detach
          if (attached && !attach_failed) {
            shared_ = true;
            completion_type_ = XShmGetEventBase(display_) + ShmCompletion;
            return true;
          }
          shmdt(shm_.shmaddr);
        } else {
          shmctl(shm_.shmid, IPC_RMID, nullptr);
        }
      }
    }
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    try_shared_ = false;  // this server takes no shared memory: pixels go with each frame
  }
  const size_t stride = static_cast<size_t>(width) * 4;
  char* pixels = static_cast<char*>(std::calloc(stride * static_cast<size_t>(height), 1));
  if (!pixels) return false;
  image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, pixels,
                        static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                        static_cast<int>(stride));
  if (!image_ || image_->bits_per_pixel != 32) {
    if (image_)
      XDestroyImage(image_);
    else
      std::free(pixels);
    image_ = nullptr;
    return false;
  }
  return true;
}

const sdl::Cp437Font& X11QuickWindow::font(int cell_height) {
  sdl::Cp437Font& f = cell_height <= 8 ? font8_ : font16_;
  if (f.empty()) {
    std::string error;
    f = sdl::load_console_font(cell_height, &error);
  }
  return f;
}

void X11QuickWindow::present(const platform::ScreenView& view) {
  if (!drawing_) return;
  int pw = 0, ph = 0;
  picture_size(view, &pw, &ph);
  if (pw <= 0 || ph <= 0) return;
  if (view.graphics) {
    sdl::render_graphics(view, picture_);
  } else {
    const sdl::Cp437Font& f = font(view.cell_height);
    if (f.empty()) return;  // the window host says why when it takes over
    sdl::render_text(view, f, sdl::blink_phase(wall_ms()), picture_);
  }
  picture_w_ = pw, picture_h_ = ph;
  border_ = sdl::border_color(view);
  // The view's shape for later paintings; its pointers are not kept.
  shape_ = view;
  shape_.cells = shape_.pixels = shape_.dac = nullptr;
  draw();
}

// The last screen into the window: in the monitor's shape, centred, each
// window pixel the nearest of the picture's (the window host's finer
// scaling follows within moments), the border around it.
void X11QuickWindow::draw() {
  if (!drawing_ || picture_.empty()) return;
  wait_read();
  if (!make_image(width_, height_)) return;
  const Placement place = place_picture(width_, height_, shape_);
  const Argb border = border_;
  std::vector<int> columns(static_cast<size_t>(std::max(place.w, 0)));
  for (int x = 0; x < place.w; ++x)
    columns[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * picture_w_ / place.w);
  for (int y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(
        image_->data + static_cast<size_t>(y) * static_cast<size_t>(image_->bytes_per_line));
    const bool inside = y >= place.y && y < place.y + place.h;
    if (!inside) {
      std::fill(row, row + width_, border);
      continue;
    }
    const int sy = static_cast<int>(int64_t{y - place.y} * picture_h_ / place.h);
    const Argb* source = picture_.data() + static_cast<size_t>(sy) * picture_w_;
    std::fill(row, row + std::max(place.x, 0), border);
    // The server reads 24 bits of each word: the alpha byte may stay.
    if (place.w == picture_w_)
      std::memcpy(row + place.x, source, static_cast<size_t>(place.w) * sizeof(Argb));
    else
      for (int x = 0; x < place.w; ++x) row[place.x + x] = source[columns[static_cast<size_t>(x)]];
    std::fill(row + std::min(place.x + place.w, width_), row + width_, border);
  }
  if (shared_) {
    // The server says when it has read the pixels; they are not written
    // again before then.
    XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width_),
                 static_cast<unsigned>(height_), True);
    reading_ = true;
  } else {
    XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
  }
  XFlush(display_);
}

// Waits until the server has read the shared pixels of the last frame.
void X11QuickWindow::wait_read() {
  if (!reading_) return;
  XEvent event;
  XIfEvent(display_, &event, is_completion, reinterpret_cast<XPointer>(this));
  reading_ = false;
}

Bool X11QuickWindow::is_completion(Display*, XEvent* event, XPointer self) {
  return event->type == reinterpret_cast<X11QuickWindow*>(self)->completion_type_;
}

bool X11QuickWindow::pump() {
  bool close = false;
  bool repaint = false;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case Expose:
        repaint = true;
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == window_ &&
            (event.xconfigure.width != width_ || event.xconfigure.height != height_)) {
          width_ = event.xconfigure.width;
          height_ = event.xconfigure.height;
          repaint = true;
        }
        break;
      case ClientMessage:
        if (event.xclient.message_type == wm_protocols_ &&
            static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_)
          close = true;
        break;
      default:
        if (event.type == completion_type_) reading_ = false;
        break;
    }
  }
  if (repaint) draw();
  return close;
}

void X11QuickWindow::set_title(std::string_view utf8) {
  XChangeProperty(display_, window_, net_wm_name_, utf8_string_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  // The old name in Latin-1 where it can be, for window managers that read only that.
  std::string latin;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      latin +=
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      latin += '?';
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin.data()),
                  static_cast<int>(latin.size()));
  XFlush(display_);
}

unsigned long X11QuickWindow::hand_over() {
  drawing_ = false;
  drop_image();
  std::vector<Argb>().swap(picture_);
  XSelectInput(display_, window_, NoEventMask);
  XSync(display_, False);
  return window_;
}

}  // namespace

}  // namespace host::x11

extern "C" __attribute__((visibility("default"))) host::QuickWindow* skimmo_open_quick_window() {
  auto* window = new host::x11::X11QuickWindow;
  if (!window->open()) {
    delete window;
    return nullptr;
  }
  return window;
}
