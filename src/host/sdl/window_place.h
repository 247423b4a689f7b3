#pragma once
// Where a window really is on the screen, as the display server has it, and
// what a window SDL took over is to tell it.

#include <SDL.h>

namespace host::sdl {

// The window's place and size on the screen as the display server reports
// them now. SDL records the size it asked for (a full-screen window is
// recorded as the desktop's size at once), which a display without a
// window manager may never grant. False when the server cannot be asked:
// SDL's record is the best there is then.
bool server_window_rect(SDL_Window* window, SDL_Rect* rect);

// Has the server send a window SDL took over (SDL_CreateWindowFrom) the
// events it asks for on the windows it makes itself: keys, the mouse,
// focus, exposure and size. False when the window is not an X window.
bool listen_as_to_own(SDL_Window* window);
// Takes away any least and greatest size the window's hints hold, so the
// user can resize it.
void let_resize(SDL_Window* window);

}  // namespace host::sdl
