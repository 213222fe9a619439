#include "scene.h"

#include "../effect/texture.h"
#include "../effect/tunnel.h"
#include "animation.h"

namespace {
FrameBuffer BUFFER;
PixelTable TANGLE;
PixelTable TDEPTH;
}  // namespace

void build_scene(std::optional<std::uint32_t> seed) {
  if (seed) {
    build_texture(*seed, TEXTURE);
  } else {
    MAKETEXTURE();
  }
  PRECALCLUTS(TANGLE, TDEPTH, DEPTHSCALE);
}

const FrameBuffer& draw_scene(std::uint32_t clock_ms) {
  const FrameOffsets frame = offsets_at(clock_ms);
  DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, frame.ANGLESHIFT, frame.DEPTHSHIFT);
  return BUFFER;
}
