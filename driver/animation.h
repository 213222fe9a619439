// How the clock drives the picture: one reading gives the frame's two offsets.
#pragma once

#include <cstdint>

// The radius in pixels of the ring whose depth is one texture length.
inline constexpr std::int32_t DEPTHSCALE = 64;

struct FrameOffsets {
  float T;                  // seconds since system start, single precision
  std::int32_t ANGLESHIFT;  // -160..160, a sine of period 4 pi seconds
  std::int32_t DEPTHSHIFT;  // 96 per second, 0..412,316,880
};

// The offsets for a clock reading in milliseconds. A reading of 2^31 or more is a
// large positive time; equal readings give equal offsets.
FrameOffsets offsets_at(std::uint32_t clock_ms);
