#include "frame_placement.h"

#include <algorithm>
#include <cstring>

namespace {

// A row scaled up by a whole factor known when compiling: each pixel written
// `Factor` times, which the compiler turns into a few wide stores.
template <int Factor, typename Pixel>
void repeat_pixels(const Pixel* source, int count, Pixel* out) {
  for (int x = 0; x < count; ++x) {
    for (int k = 0; k < Factor; ++k) out[x * Factor + k] = source[x];
  }
}

// Any other width: pixel x takes source pixel floor(x * count / width), stepped
// without a division per pixel.
template <typename Pixel>
void sample_pixels(const Pixel* source, int count, Pixel* out, int width) {
  int column = 0;
  int remainder = 0;
  for (int x = 0; x < width; ++x) {
    out[x] = source[column];
    remainder += count;
    while (remainder >= width) {
      remainder -= width;
      ++column;
    }
  }
}

}  // namespace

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

namespace {

template <typename Pixel>
void paint(const Pixel* frame, int frame_width, int frame_height, FrameRect rect, Pixel* picture,
           int window_width, int window_height, int stride) {
  const auto black_row = [&](int y) {
    std::memset(picture + std::int64_t{y} * stride, 0, sizeof(Pixel) * window_width);
  };
  for (int y = 0; y < rect.top; ++y) black_row(y);
  int painted_source_row = -1;
  for (int y = 0; y < rect.height; ++y) {
    Pixel* row = picture + std::int64_t{rect.top + y} * stride;
    // Nearest sampling is floor(position * frame size / rect size), in integers.
    const int source_row = static_cast<int>(std::int64_t{y} * frame_height / rect.height);
    if (source_row == painted_source_row) {
      // Scaled up, a frame row repeats: copy the one just painted.
      std::memcpy(row, row - stride, sizeof(Pixel) * window_width);
      continue;
    }
    painted_source_row = source_row;
    std::memset(row, 0, sizeof(Pixel) * rect.left);
    const Pixel* source = frame + std::int64_t{source_row} * frame_width;
    Pixel* out = row + rect.left;
    switch (rect.width % frame_width == 0 ? rect.width / frame_width : 0) {
      case 1:
        std::memcpy(out, source, sizeof(Pixel) * frame_width);
        break;
      case 2:
        repeat_pixels<2, Pixel>(source, frame_width, out);
        break;
      case 3:
        repeat_pixels<3, Pixel>(source, frame_width, out);
        break;
      case 4:
        repeat_pixels<4, Pixel>(source, frame_width, out);
        break;
      case 0:
        sample_pixels(source, frame_width, out, rect.width);
        break;
      default:
        for (int x = 0; x < frame_width; ++x) {
          std::fill_n(out + x * (rect.width / frame_width), rect.width / frame_width, source[x]);
        }
        break;
    }
    const int right = rect.left + rect.width;
    std::memset(row + right, 0, sizeof(Pixel) * (window_width - right));
  }
  for (int y = rect.top + rect.height; y < window_height; ++y) black_row(y);
}

}  // namespace

void paint_placed_frame(const std::uint32_t* frame, int frame_width, int frame_height,
                        FrameRect rect, std::uint32_t* picture, int window_width, int window_height,
                        int stride) {
  paint(frame, frame_width, frame_height, rect, picture, window_width, window_height, stride);
}

void paint_placed_frame(const std::uint16_t* frame, int frame_width, int frame_height,
                        FrameRect rect, std::uint16_t* picture, int window_width, int window_height,
                        int stride) {
  paint(frame, frame_width, frame_height, rect, picture, window_width, window_height, stride);
}
