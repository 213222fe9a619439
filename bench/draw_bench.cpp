// kelpforge-draw-bench, run under node: the time of one DRAWTUNNEL frame for
// each path the WebAssembly build has, drawn as effect-bench draws natively (the
// demo's texture and tables, both offsets changing every frame). Prints one line
// per path, "NAME NANOSECONDS", the median of several batches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "demo_frames.h"

namespace {

// A global frame: the draws are calls through a pointer into it, which no
// compiler can leave out.
FrameBuffer frame;

double nanoseconds_per_frame(const DemoFrames& demo, DrawFunction draw, int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int turn = 0; turn < frames; ++turn) {
    draw(frame, demo.texture(), demo.angles(), demo.depths(), turn % 321 - 160, turn * 3);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

}  // namespace

int main() {
  const DemoFrames demo(1500 / 1000);
  constexpr int BATCHES = 9;
  constexpr int FRAMES = 400;
  for (const DrawPath& path : available_draw_paths()) {
    nanoseconds_per_frame(demo, path.run, FRAMES);  // compiled and warm before timing
    std::vector<double> batches;
    for (int b = 0; b < BATCHES; ++b)
      batches.push_back(nanoseconds_per_frame(demo, path.run, FRAMES));
    std::nth_element(batches.begin(), batches.begin() + BATCHES / 2, batches.end());
    std::printf("%s %.0f\n", path.name, batches[BATCHES / 2]);
  }
  std::printf("used %s\n", chosen_draw_path().name);
}
