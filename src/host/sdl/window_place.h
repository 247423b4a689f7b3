#pragma once
// Where a window really is on the screen, as the display server has it.

#include <SDL.h>

namespace host::sdl {

// The window's place and size on the screen as the display server reports
// them now. SDL records the size it asked for (a full-screen window is
// recorded as the desktop's size at once), which a display without a
// window manager may never grant. False when the server cannot be asked:
// SDL's record is the best there is then.
bool server_window_rect(SDL_Window* window, SDL_Rect* rect);

}  // namespace host::sdl
