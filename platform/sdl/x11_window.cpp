#include "x11_window.h"

#include <SDL_syswm.h>

namespace {

// How long a window manager may take to act on the map request, and how often
// the request is repeated meanwhile.
constexpr Uint32 MAP_TIME_LIMIT_MS = 5000;
constexpr Uint32 MAP_REPEAT_MS = 250;

bool viewable(::Display* x, ::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Whether an EWMH window manager runs: it keeps a check window named on the
// root window. Without one nobody hands out the keyboard focus.
bool window_manager_running(::Display* x) {
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

bool map_x11_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* x = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;

  // A window manager that is itself starting can take the map request and never
  // act on it: the window stays unmapped, and SDL's own show would wait for it
  // for ever. A repeated request is acted on; state is read by round trips, so
  // every event stays queued for SDL, which learns of the map from them.
  const Uint32 start = SDL_GetTicks();
  Uint32 requested = start - MAP_REPEAT_MS;
  while (!viewable(x, xwindow)) {
    const Uint32 now = SDL_GetTicks();
    if (now - start >= MAP_TIME_LIMIT_MS) return false;
    if (now - requested >= MAP_REPEAT_MS) {
      XMapRaised(x, xwindow);
      XFlush(x);
      requested = now;
    }
    SDL_Delay(2);
  }
  // What SDL does too: with no window manager, the window takes the focus itself.
  if (!window_manager_running(x)) {
    XSetInputFocus(x, xwindow, RevertToNone, CurrentTime);
    XFlush(x);
  }
  return true;
}
