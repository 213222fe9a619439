/*
 * Sends small requests to an X server, each through with_connection, which opens a connection,
 * runs the caller's lambda on it, then syncs and closes. Nothing is kept between calls. Functions
 * that return something set a fallback first, and the lambda overwrites it, so an unreachable
 * server yields the fallback; the others then do nothing.
 */
#include "x_requests.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Runs `request` on a fresh connection; false when the server cannot be reached.
template <typename Request>
bool with_connection(const std::string& display, Request request) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  request(connection);
  // Waits until the server has handled the requests, so their effect is there when the caller
  // looks; a window manager may still react later.
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

}  // namespace

int screen_saver_timeout(const std::string& display) {
  int timeout = -1;
  with_connection(display, [&](Display* connection) {
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    XGetScreenSaver(connection, &timeout, &interval, &blanking, &exposures);
  });
  return timeout;
}

void reset_screen_saver(const std::string& display) {
  with_connection(display, [](Display* connection) { XResetScreenSaver(connection); });
}

void move_pointer(const std::string& display, int x, int y) {
  with_connection(display, [&](Display* connection) {
    // The 0 is the screen number. CurrentTime is 0 too, which XTest takes as no delay.
    XTestFakeMotionEvent(connection, 0, x, y, CurrentTime);
  });
}

void click_pointer(const std::string& display, unsigned button) {
  with_connection(display, [&](Display* connection) {
    XTestFakeButtonEvent(connection, button, True, CurrentTime);
    XTestFakeButtonEvent(connection, button, False, CurrentTime);
  });
}

unsigned long focused_window(const std::string& display) {
  Window focus = 0;
  with_connection(display, [&](Display* connection) {
    int revert = 0;
    XGetInputFocus(connection, &focus, &revert);
  });
  // None (0) and PointerRoot (1) are special values, not windows, and both come back as 0.
  return focus > PointerRoot ? focus : 0;
}

bool has_window_state(const std::string& display, unsigned long window, const char* state) {
  bool found = false;
  with_connection(display, [&](Display* connection) {
    const Atom wanted = XInternAtom(connection, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, window, XInternAtom(connection, "_NET_WM_STATE", False), 0,
                           64, False, XA_ATOM, &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
      // Xlib hands 32-bit items back as an array of longs, which is what Atom is, even where a
      // long has 64 bits. A window without the property gives null data and so false.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == wanted;
      XFree(data);
    }
  });
  return found;
}

void activate_through_window_manager(const std::string& display, unsigned long window) {
  with_connection(display, [&](Display* connection) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the user asked for it
    event.xclient.data.l[1] = CurrentTime;
    // Goes to the root window with these masks because the window manager listens there; the event
    // itself names the window to activate.
    XSendEvent(connection, DefaultRootWindow(connection), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  });
}
