// What the kit needs to know of its window's Wayland connection.
#pragma once

#include <SDL.h>

// Called by ptc_update when SDL reports a quit request. True when the window is
// on the Wayland driver and its connection to the compositor has failed (the
// compositor died or dropped the client): SDL reports that as a quit request
// too. False for every other quit request and on every other driver.
bool wayland_connection_lost(SDL_Window* window);
