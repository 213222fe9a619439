// The floor for the demo's frame rate: the same display kit presenting a fresh
// 320 x 240 frame every turn, with no drawing at all.
#include "../effect/frame.h"
#include "../platform/clock.h"
#include "../platform/display.h"

int main() {
  if (!ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", SCREEN_WIDTH, SCREEN_HEIGHT)) return -1;
  // Read the clock where the demo reads it for its seed, so that the benchmark
  // can time both from the same point: the display just opened.
  clock_milliseconds();
  static FrameBuffer frame;
  for (std::uint32_t turn = 0;; ++turn) {
    frame[turn % SCREEN_PIXELS] = turn;  // new content, next to no cost
    ptc_update(frame);
  }
}
