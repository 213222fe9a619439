#include "frame_placement.h"

#include <cstring>

FrameRect fitted_frame_rect(int window_width, int window_height, int frame_width,
                            int frame_height) {
  if (window_width >= frame_width && window_height >= frame_height) {
    const FramePlacement placed =
        frame_placement(window_width, window_height, frame_width, frame_height);
    return {placed.left, placed.top, frame_width * placed.factor, frame_height * placed.factor};
  }
  // Whichever side runs out first sets the scale; the other is rounded down, so
  // the frame never spills out of the window. 64-bit products: a window side
  // times a frame side can pass 2^31.
  int width = window_width;
  int height = window_height;
  if (std::int64_t{window_width} * frame_height <= std::int64_t{window_height} * frame_width) {
    height = static_cast<int>(std::int64_t{window_width} * frame_height / frame_width);
  } else {
    width = static_cast<int>(std::int64_t{window_height} * frame_width / frame_height);
  }
  width = std::max(1, width);
  height = std::max(1, height);
  return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

void paint_placed_frame(const std::uint32_t* frame, int frame_width, int frame_height,
                        FrameRect rect, std::uint32_t* picture, int window_width, int window_height,
                        int stride) {
  const auto black_row = [&](int y) {
    std::memset(picture + std::int64_t{y} * stride, 0, sizeof(std::uint32_t) * window_width);
  };
  for (int y = 0; y < rect.top; ++y) black_row(y);
  int painted_source_row = -1;
  for (int y = 0; y < rect.height; ++y) {
    std::uint32_t* row = picture + std::int64_t{rect.top + y} * stride;
    // Nearest sampling is floor(position * frame size / rect size), in integers.
    const int source_row = static_cast<int>(std::int64_t{y} * frame_height / rect.height);
    if (source_row == painted_source_row) {
      // Scaled up, a frame row repeats: copy the one just painted.
      std::memcpy(row, row - stride, sizeof(std::uint32_t) * window_width);
      continue;
    }
    painted_source_row = source_row;
    std::memset(row, 0, sizeof(std::uint32_t) * rect.left);
    const std::uint32_t* source = frame + std::int64_t{source_row} * frame_width;
    // floor(x * frame_width / rect.width), stepped without a division per pixel.
    int column = 0;
    int remainder = 0;
    std::uint32_t* out = row + rect.left;
    for (int x = 0; x < rect.width; ++x) {
      out[x] = source[column];
      remainder += frame_width;
      while (remainder >= rect.width) {
        remainder -= rect.width;
        ++column;
      }
    }
    const int right = rect.left + rect.width;
    std::memset(row + right, 0, sizeof(std::uint32_t) * (window_width - right));
  }
  for (int y = rect.top + rect.height; y < window_height; ++y) black_row(y);
}
