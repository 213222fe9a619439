// The screen saver's window on the Windows API, beside the demo's display kit:
// the whole virtual screen (every monitor) for the saver proper, or a child of
// the Screen Saver Settings dialog's preview. One window per process, used from
// the thread that opened it; the saver's driver calls, in this order:
//
//   open_full_screen_saver() or open_preview_saver(parent), once;
//   then, until saver_wait returns false: saver_wait(...), saver_show(frame);
//   close_saver(), once at the end (harmless when nothing is open).
//
// saver_message stands alone: the settings and usage messages open no saver.
#pragma once

#include <cstdint>

// A borderless topmost window over the whole virtual screen, the cursor hidden
// over it; the pointer's position now is where "moving the mouse" is measured
// from. Returns false, with nothing left open, when no window can be had.
bool open_full_screen_saver();

// A child window covering the client area of `parent` (a window of another
// process, as a rule), following its size. Returns false, with nothing left
// open, when `parent` is no window or no child can be made in it.
bool open_preview_saver(std::uint64_t parent);

// Frames per second the display refreshes at, as the system reports it for the
// primary monitor; 60 when it reports none. Read once, after opening.
int saver_refresh_rate();

// A steady count of microseconds since some moment before the first call, for
// scheduling frames. Never goes back.
std::int64_t saver_microseconds();

// Handles the window's messages, sleeping until one comes or `microseconds`
// have passed (0 or less: handles only what is waiting), never spinning.
// Returns false once the saver is to end, and from then on. Full screen: a key
// or mouse button pressed, the pointer moved more than a few pixels from where
// it was at the start, the activation lost or a close request. Preview: the
// parent gone (or the child destroyed with it).
bool saver_wait(std::int64_t microseconds);

// Shows a frame of 320 x 240 pixels in 0x00RRGGBB: on every monitor the
// largest whole factor that fits, centred on black; in a preview smaller than
// the frame, shrunk to fit whole. The pixels must stay as they are until the
// next call (draw_scene's frame does): a repaint of the window reads them again.
void saver_show(const std::uint32_t* frame);

// Destroys the window and shows the cursor again.
void close_saver();

// A message box titled with the saver's name, owned by `owner` when that is a
// window (0 or anything else: none), marked as an error or not. Returns when
// the user presses OK.
void saver_message(std::uint64_t owner, const char* text, bool error);
