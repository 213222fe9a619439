// Requests to an X server by display name, each on a connection of its own,
// for tests that must not include Xlib next to GoogleTest.
#pragma once

#include <string>

// The screen saver's time-out as the server holds it, in seconds; 0 is off, -1
// when the server cannot be reached.
int screen_saver_timeout(const std::string& display);

// As any input does: the saver's idle time starts again and a running saver stops.
void reset_screen_saver(const std::string& display);

// The pointer moved to (x, y) on the screen, as a user's mouse moves it.
void move_pointer(const std::string& display, int x, int y);

// A press and release of the pointer's button (1 the left one) where it is.
void click_pointer(const std::string& display, unsigned button);

// The window that has the keyboard focus, 0 when none (or the server is gone).
unsigned long focused_window(const std::string& display);

// Whether the window's _NET_WM_STATE, as its program set it for the window
// manager, holds the named state (for example "_NET_WM_STATE_ABOVE").
bool has_window_state(const std::string& display, unsigned long window, const char* state);

// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), as a task
// bar or Alt+Tab does: the way wine expects its windows to get the focus back.
void activate_through_window_manager(const std::string& display, unsigned long window);
