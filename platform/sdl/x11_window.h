// Showing the kit's window on an X server, without SDL's unbounded wait.
#pragma once

#include <SDL.h>

// Called once by ptc_open for a window SDL created hidden on the x11 driver.
// Maps it, repeating the request until the server reports it viewable (a window
// manager that is still starting may drop the first), and gives it the keyboard
// focus when no window manager runs. Returns false, the window still unmapped,
// when it is not viewable within 5 s; the caller then gives up the display.
bool map_x11_window(SDL_Window* window);
