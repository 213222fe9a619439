// The screen saver's window kit: plain Xlib, with MIT-SHM where the server shares
// memory with us (XPutImage where it cannot, as on a remote display). It draws
// into the window XScreenSaver or xsecurelock hands the saver, into the root
// window, or into a window of its own for trying the saver out. Every call runs
// on the program's one thread, in the order below.
#pragma once

#include <cstdint>
#include <string>

enum class SaverTarget {
  given_window,  // a window another program made: nothing of ours is written onto it
  root_window,   // the screen's root window
  own_window,    // a normal top-level window, 640 x 480 unless told, titled "Kelpforge Tunnel"
};

// The kit's own window's size and place, as X's -geometry WxH+X+Y gives them;
// the parts left out keep their defaults (640 x 480, placed by the server or
// the window manager).
struct SaverGeometry {
  int width = 640;
  int height = 480;
  bool placed = false;
  int x = 0;  // with from_right, from the screen's right edge to the window's; so for y
  int y = 0;
  bool from_right = false;
  bool from_bottom = false;
};

// How to reach the server and what to ask of it.
struct SaverConnection {
  std::string display;        // the display's name; empty for DISPLAY's
  bool shared_memory = true;  // false: every frame through the connection
  bool synchronous = false;   // every request answered before the next, for debugging
};

// Called once, before anything else, with the window id for given_window and
// the geometry for own_window. Connects to the display and takes the window: its events about
// size and destruction are watched from now on. Returns an empty string when the
// window is ready for frames; otherwise one line that says why not (no display,
// no such window, a visual that is not TrueColor), with nothing left
// open. When the display later dies, the X library prints its own line and the
// process ends at once with status 1.
std::string saver_window_open(SaverTarget target, unsigned long window_id,
                              const SaverGeometry& geometry, const SaverConnection& connection);

// The connection's file descriptor, to wait on between frames: it turns readable
// when an event comes in. Valid from a successful open until close.
int saver_window_connection();

// Handles every event that has come in, without waiting. Returns false once the
// window has gone: destroyed (or reported as no longer existing by the server),
// or, for the kit's own window, closed by the window manager or by Escape. Once
// false, it stays false.
bool saver_window_poll();

// Shows a 320 x 240 frame (rows top to bottom, each pixel 0x00RRGGBB) placed for
// the window's size as last reported: scaled by the largest whole factor and
// centred on black where it fits, shrunk to fit whole where the window is
// smaller. Returns once the server has taken the pixels, so the caller may
// overwrite the frame at once. Does nothing once the window has gone.
void saver_window_present(const std::uint32_t* frame);

// For --fps: from now on the window shows this rate of frames per second in
// its bottom-left corner, over the black around the frame where there is
// some, kept on screen with every frame shown. Call it again with each new
// rate. A server without the "fixed" font shows none.
void saver_window_show_rate(double frames_per_second);

// Gives back everything the kit took: the shared memory (already marked for
// removal when it was attached, so even a process killed outright leaves no
// segment behind), the kit's own window, and the connection. Safe to call twice.
void saver_window_close();
