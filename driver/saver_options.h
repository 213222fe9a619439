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
};

inline constexpr const char* SAVER_USAGE =
    "usage: kelpforge-tunnel-saver [--window-id ID | --root] [--delay MICROSECONDS] [--fps]";

// `arguments` without the program's name; `xscreensaver_window` is the value of
// XSCREENSAVER_WINDOW, if set. Options take one dash or two. The window:
// --window-id ID (hex 0x... or decimal) wins, then XSCREENSAVER_WINDOW, then
// --root; with none of them the saver opens a window of its own. On bad input
// returns nothing and puts one line saying why in *error.
std::optional<SaverOptions> parse_saver_options(const std::vector<std::string>& arguments,
                                                const char* xscreensaver_window,
                                                std::string* error);
