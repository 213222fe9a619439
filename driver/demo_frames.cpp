/*
 * Builds the texture and lookup tables once, then redraws one frame buffer from them for each
 * clock reading.
 */
#include "demo_frames.h"

#include "animation.h"
#include "texture.h"

DemoFrames::DemoFrames(std::uint32_t seed) : scene_(std::make_unique<Scene>()) {
  build_texture(seed, scene_->texture);
  PRECALCLUTS(scene_->angle, scene_->depth, DEPTHSCALE);
}

const FrameBuffer& DemoFrames::at(std::uint32_t clock_ms, DrawFunction draw) {
  const FrameOffsets offsets = offsets_at(clock_ms);
  draw(scene_->frame, scene_->texture, scene_->angle, scene_->depth, offsets.ANGLESHIFT,
       offsets.DEPTHSHIFT);
  // The next call draws over this buffer.
  return scene_->frame;
}
