// Draws the page's link preview, the picture a chat or a social site shows for
// a shared link: the frame at 1500 ms, scaled by the largest whole factor that
// fits 1200 x 630 (the size their large cards ask for) and centred on black, as
// the demo places it on a screen of that size: link_preview FILE.png
#include <cstdio>
#include <vector>

#include "demo_frames.h"
#include "frame_placement.h"
#include "png_file.h"
#include "texture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: link_preview FILE.png\n");
    return 2;
  }
  constexpr int width = 1200;
  constexpr int height = 630;
  // The moment and texture of the README's frame and of the icons.
  constexpr std::uint32_t clock_ms = 1500;
  DemoFrames demo(texture_seed(clock_ms));
  const FrameBuffer& frame = demo.at(clock_ms);
  const FramePlacement place = frame_placement(width, height, SCREEN_WIDTH, SCREEN_HEIGHT);
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
  paint_placed_frame(
      frame, SCREEN_WIDTH, SCREEN_HEIGHT,
      {place.left, place.top, SCREEN_WIDTH * place.factor, SCREEN_HEIGHT * place.factor},
      picture.data(), width, height, width);
  const std::string error = write_png(argv[1], picture.data(), width, height);
  if (!error.empty()) std::fprintf(stderr, "link_preview: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}
