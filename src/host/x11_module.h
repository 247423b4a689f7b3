#pragma once
// The quick window's module: a plain X11 window that shows the PC's screen
// from the program's first moments, while the window host's own library
// (SDL and the many libraries it pulls in) is still to be loaded. The
// window host then takes the same window over (host/window_start.cpp), so
// the user sees one window from start to end. Loaded only for an X display.

#include <string_view>

#include "platform/host.h"

namespace host {

class QuickWindow {
 public:
  // Destroys the window and closes its connection.
  virtual ~QuickWindow() = default;
  // Draws the screen into the window.
  virtual void present(const platform::ScreenView& view) = 0;
  // Reads the window's events, painting again what was uncovered or
  // resized; true when the user asked to close the window. The close
  // request reaches this connection, the window's creator, even after the
  // window host took the window over.
  virtual bool pump() = 0;
  virtual void set_title(std::string_view utf8) = 0;
  // The X window, for the window host to take over; the quick window no
  // longer draws after this, and only listens for the close request.
  virtual unsigned long hand_over() = 0;
};

// The module's file name, beside the executable, and its factory: a new
// quick window already mapped, or null when the display cannot give one
// (no X server, a visual it does not draw into).
inline constexpr const char* kX11ModuleName = "skimmo-x11.so";
inline constexpr const char* kQuickWindowFactoryName = "skimmo_open_quick_window";
using QuickWindowFactory = QuickWindow* (*)();

}  // namespace host
