// Draws the page's link preview, the picture a chat or a social site shows for
// a shared link: the frame at 1500 ms, scaled by the largest whole factor that
// fits 1200 x 630 (the size their large cards ask for) and centred on black, as
// the demo places it on a screen of that size: link_preview FILE.png
#include <cstdio>
#include <vector>

#include "demo_frames.h"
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
  const std::vector<std::uint32_t> picture = placed_frame(frame, width, height);
  const std::string error = write_smallest_png(argv[1], picture.data(), width, height);
  if (!error.empty()) std::fprintf(stderr, "link_preview: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}
