// The renderer's interchangeable implementations, for tests and benchmarks.
// Every path writes exactly the frame the reference loop writes.
#pragma once

#include <cstdint>
#include <span>

#include "frame.h"
#include "named_path.h"

using DrawFunction = void (*)(FrameBuffer& buffer, const Texture& texture, const PixelTable& angles,
                              const PixelTable& depths, std::int32_t angle_shift,
                              std::int32_t depth_shift);

using DrawPath = NamedPath<DrawFunction>;

// The literal loop: rows outer, columns inner, one pixel at a time.
void draw_tunnel_reference(FrameBuffer& buffer, const Texture& texture, const PixelTable& angles,
                           const PixelTable& depths, std::int32_t angle_shift,
                           std::int32_t depth_shift);

// Every path this processor can run, the reference first.
std::span<const DrawPath> available_draw_paths();

// The path DRAWTUNNEL uses: the last, and fastest, of the available ones.
const DrawPath& chosen_draw_path();
