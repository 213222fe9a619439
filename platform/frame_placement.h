// Where a display kit puts the frame on its screen, for the kits that scale it
// themselves: scaled up by the largest whole factor that fits, at least 1 (a
// screen smaller than the frame crops it), and centred; the rest stays black.
#pragma once

#include <algorithm>

struct FramePlacement {
  int factor;
  int left;
  int top;
};

inline FramePlacement frame_placement(int screen_width, int screen_height, int frame_width,
                                      int frame_height) {
  const int factor =
      std::max(1, std::min(screen_width / frame_width, screen_height / frame_height));
  return {factor, (screen_width - frame_width * factor) / 2,
          (screen_height - frame_height * factor) / 2};
}
