// The demo's frames outside the demo: for the capture tool, the pictures, tests
// and benchmarks that need exactly what the demo shows at a clock reading.
//
// A new tool uses this. The demo and the screen savers draw through scene.h
// instead, whose one scene lives in the design's static tables; each DemoFrames
// holds a scene of its own on the heap, with the seed and the draw path it is
// given, and the frames are the same bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "draw_paths.h"
#include "frame.h"
#include "tunnel.h"

class DemoFrames {
 public:
  // Builds the texture from `seed` and the tables as the demo does at start-up.
  explicit DemoFrames(std::uint32_t seed);

  // The frame shown at `clock_ms`, drawn by `draw` (the fastest path unless told).
  const FrameBuffer& at(std::uint32_t clock_ms, DrawFunction draw = DRAWTUNNEL);

  const Texture& texture() const { return scene_->texture; }
  const PixelTable& angles() const { return scene_->angle; }
  const PixelTable& depths() const { return scene_->depth; }

 private:
  // About 1.2 MB, so it lives on the heap.
  struct Scene {
    Texture texture;
    PixelTable angle;
    PixelTable depth;
    FrameBuffer frame;
  };
  std::unique_ptr<Scene> scene_;
};
