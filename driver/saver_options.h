// The screen saver's command line and environment, read the way XScreenSaver's
// own savers read theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../platform/x11_saver/saver_window.h"

struct SaverOptions {
  SaverTarget target = SaverTarget::own_window;
  unsigned long window_id = 0;
  // From one frame's start to the next's: 1/60 s unless --delay says otherwise.
  std::uint64_t frame_period_ns = 1000000000u / 60;
  bool show_fps = false;
  bool help = false;
  SaverGeometry geometry;      // --geometry, for the saver's own window
  SaverConnection connection;  // --display, --no-shm, --sync
};

inline constexpr const char* SAVER_USAGE =
    "usage: kelpforge-tunnel-saver [--window-id ID | --root | --window] [--display NAME]\n"
    "       [--geometry WxH+X+Y] [--delay MICROSECONDS] [--fps]";

// `arguments` without the program's name; `xscreensaver_window` is the value of
// XSCREENSAVER_WINDOW, if set. Options take one dash or two. The window:
// --window-id ID (hex 0x... or decimal) wins, then XSCREENSAVER_WINDOW, then
// --root; with none of them (or --window after --root) the saver opens a window
// of its own. Every option XScreenSaver's stock savers and the X toolkit take is
// accepted; those that mean nothing here (--install, --visual, --mono, ...) are
// ignored, with their value where they take one. On bad input
// returns nothing and puts one line saying why in *error.
std::optional<SaverOptions> parse_saver_options(const std::vector<std::string>& arguments,
                                                const char* xscreensaver_window,
                                                std::string* error);

// --fps's reading: the frames shown over each second or so, as a rate. A
// second's frames are the spans between them, so the first frame only starts
// the count (counting it too read one frame a second too many).
class FrameRate {
 public:
  // Called with each frame's time, in nanoseconds; returns a new reading about
  // once a second, nothing otherwise.
  std::optional<double> frame_shown(std::uint64_t now_ns);

 private:
  bool started_ = false;
  std::uint64_t start_ns_ = 0;
  std::uint64_t frames_ = 0;
};
