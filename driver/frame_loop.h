// The demo's start-up and one turn of its frame loop. The desktop's entry runs
// the turns back to back; the browser's runs one per animation frame.
#pragma once

#include <cstdint>
#include <optional>

// In order: the floating-point environment, the display, the texture, the
// tunnel tables. The texture's seed comes from the clock, as MAKETEXTURE takes
// it, unless `seed` is given. Returns false, having built nothing, when the
// display cannot be opened.
bool start_demo(std::optional<std::uint32_t> seed = std::nullopt);

// The first two of those: the floating-point environment and the display, for
// a driver that builds the scene in parts itself (scene.h). Returns false when
// the display cannot be opened.
bool open_demo();

// Reads the clock, turns it into the two offsets, draws the whole frame and hands
// it to the display. Allocates nothing and never waits; the display may end the
// demo from inside it (Escape or a close request).
void frame_turn();
