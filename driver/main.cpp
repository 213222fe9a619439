#include <cstdlib>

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

// Never returns on its own: the display ends the process, with status 0, when
// Escape is pressed or the window is closed.
int main() {
  reset_floating_point_environment();
  if (!ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", SCREEN_WIDTH, SCREEN_HEIGHT)) {
    return -1;
  }
  MAKETEXTURE();
  PRECALCLUTS(TANGLE, TDEPTH, DEPTHSCALE);
  for (;;) {
    const FrameOffsets frame = offsets_at(clock_milliseconds());
    DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, frame.ANGLESHIFT, frame.DEPTHSHIFT);
    ptc_update(BUFFER);
  }
}
