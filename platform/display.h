// The display kit: the program's one window, covering the whole screen, and its
// events. All three calls run on the program's one thread. One kit a build:
// platform/sdl (Linux, X11 or Wayland), platform/win32 (Windows), platform/web
// (a canvas in a browser page).
//
// The whole interface is the three calls of the framebuffer kit the demo's
// design draws through: ptc_open makes the window for a frame of a fixed size,
// ptc_update shows one frame and handles the window's events, ptc_close gives
// the display back. ptc_update is also where the program ends: on Escape or a
// close request it closes the window and exits, so the driver's frame loop
// needs no way out of its own.
#pragma once

#include <cstdint>

// Called exactly once, before anything else touches the display. Returns 1 when a
// window covering the whole screen (on the web, the page) is ready to take
// width x height frames: scaled up by the largest whole factor that fits,
// centred, the rest black, the mouse cursor hidden over it, the screen saver off,
// no video mode switched. The window counts as not active until the platform
// first reports it active; where the platform shows a window only once it has a
// picture (a Wayland compositor), it shows black until then. Returns 0, with
// nothing left open and nothing printed, when no real display can be had or the
// window is not on screen within 5 s: it never blocks longer. On Linux an
// invisible stand-in (SDL's "offscreen" or "dummy" driver) is used only when the
// user names it in SDL_VIDEODRIVER.
std::int32_t ptc_open(const char* title, std::int32_t width, std::int32_t height);

// Called once per frame with width x height pixels, rows top to bottom, each
// 0x00RRGGBB (the top byte is never shown); they are read only during the call.
// First handles every waiting window event: Escape or a close request calls
// ptc_close and ends the process with status 0, from inside this call (the web
// page stops its loop instead); a display that goes away under the program (the X
// server or the Wayland compositor ends) ends it at once with status 1. While the
// window is not active (before it is first focused, after focus is lost, while
// hidden or minimised) it sleeps 1 ms and returns 1 without showing the frame.
// Otherwise it shows the frame without waiting for the vertical retrace, yields
// the processor and returns 1; it returns 0, showing nothing, when the frame
// cannot be handed to the display.
std::int32_t ptc_update(const void* pixels);

// Destroys the window, gives the display back and gives the screen saver back
// its setting. Skips whatever was never obtained; calling it twice is harmless.
// Called by ptc_update on the way out; the driver never calls it.
void ptc_close();
