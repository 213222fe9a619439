#include "frame_loop.h"

#include "../effect/frame.h"
#include "../effect/texture.h"
#include "../effect/tunnel.h"
#include "../platform/clock.h"
#include "../platform/display.h"
#include "../platform/fpenv.h"
#include "animation.h"

namespace {
FrameBuffer BUFFER;
PixelTable TANGLE;
PixelTable TDEPTH;
}  // namespace

bool start_demo(std::optional<std::uint32_t> seed) {
  reset_floating_point_environment();
  if (!ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", SCREEN_WIDTH, SCREEN_HEIGHT)) {
    return false;
  }
  if (seed) {
    build_texture(*seed, TEXTURE);
  } else {
    MAKETEXTURE();
  }
  PRECALCLUTS(TANGLE, TDEPTH, DEPTHSCALE);
  return true;
}

void frame_turn() {
  const FrameOffsets frame = offsets_at(clock_milliseconds());
  DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, frame.ANGLESHIFT, frame.DEPTHSHIFT);
  ptc_update(BUFFER);
}
