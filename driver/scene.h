// The tunnel's start-up work and its frames, without a display: what the demo's
// loop and every screen saver draw. The driver that calls these owns the window,
// the pacing and the exit.
//
// This is the demo's own scene: one per process, in the static tables the
// design fills (TEXTURE, TANGLE, TDEPTH, BUFFER), nothing allocated, the seed
// from the clock as MAKETEXTURE takes it. A tool, test or benchmark uses
// DemoFrames (demo_frames.h) instead: the same frames from scenes of its own,
// any seed, several at once, any draw path.
#pragma once

#include <cstdint>
#include <optional>

#include "../effect/frame.h"

// Fills the texture and the tunnel tables, once, after the floating-point
// environment has been reset. The texture's seed comes from the clock, as
// MAKETEXTURE takes it, unless `seed` is given.
void build_scene(std::optional<std::uint32_t> seed = std::nullopt);

// The same build in small parts, for a driver whose thread must keep answering
// its page between them: begin_scene reads the clock for the seed (unless
// `seed` is given) and scatters the feature points; then each build_scene_part
// does one part, the texture's before the tables', and returns true once the
// last is done. The scene is then the one build_scene gives.
void begin_scene(std::optional<std::uint32_t> seed = std::nullopt);
bool build_scene_part();

// Draws the whole frame shown at this clock reading, with the offsets the demo
// gives it. Allocates nothing and never waits; the frame stays as it is until
// the next call.
const FrameBuffer& draw_scene(std::uint32_t clock_ms);
