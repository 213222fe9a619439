// Where a display kit puts the frame on its screen, for the kits that scale it
// themselves.
#pragma once

#include <algorithm>
#include <cstdint>

struct FramePlacement {
  int factor;
  int left;
  int top;
};

// The demo's placement: scaled up by the largest whole factor that fits, at least
// 1 (a screen smaller than the frame crops it), and centred; the rest stays black.
inline FramePlacement frame_placement(int screen_width, int screen_height, int frame_width,
                                      int frame_height) {
  const int factor =
      std::max(1, std::min(screen_width / frame_width, screen_height / frame_height));
  return {factor, (screen_width - frame_width * factor) / 2,
          (screen_height - frame_height * factor) / 2};
}

// The part of a window the frame covers.
struct FrameRect {
  int left;
  int top;
  int width;
  int height;
};

// A screen saver's placement in a window of any size (a whole screen, or a
// settings dialog's preview): the demo's where the frame fits; in a smaller
// window the frame is shrunk to the largest size that fits whole with its aspect
// kept (each side at least 1 pixel), and centred. "struct" because windows.h,
// when included first, declares a FrameRect function that hides the type's name.
struct FrameRect fitted_frame_rect(int window_width, int window_height, int frame_width,
                                   int frame_height);

// Paints a whole window_width x window_height picture whose rows lie `stride`
// pixels apart: inside `rect` each pixel takes the frame pixel under it (nearest,
// never blended, so a whole factor repeats every frame pixel exactly), black
// around it. `rect` must lie inside the picture.
void paint_placed_frame(const std::uint32_t* frame, int frame_width, int frame_height,
                        struct FrameRect rect, std::uint32_t* picture, int window_width,
                        int window_height, int stride);
// The same for 16-bit pixels (a 15- or 16-bit display's), `stride` in pixels too.
void paint_placed_frame(const std::uint16_t* frame, int frame_width, int frame_height,
                        struct FrameRect rect, std::uint16_t* picture, int window_width,
                        int window_height, int stride);
