// What the browser page offers beyond the display kit: the link's parameters,
// a frozen clock for a linked frame, a clock held while paused, the reading and
// seed of the frame on screen, and the page's one-line error.
#pragma once

#include <cstdint>

// Copies the value of the page address's query parameter `name` (URL-decoded,
// NUL-terminated) into `value`, which holds `size` bytes. Returns the value's
// length in bytes, which is `size` or more when it did not fit; -1 when the
// parameter is absent, -2 when it is given more than once. Called at start-up.
extern "C" std::int32_t kelpforge_page_parameter(const char* name, char* value, std::int32_t size);

// Shows `line` as the page's only content. Called instead of opening the display
// when the address asks for something the page cannot show.
extern "C" void kelpforge_page_show_error(const char* line);

// Tells the page the texture's seed, which its links to a frame name. Called
// before the display opens.
extern "C" void kelpforge_page_set_seed(std::uint32_t seed);

// The clock reading of the frame last drawn: the one on screen. Called from the
// page's script.
extern "C" std::uint32_t kelpforge_page_frame_ms();

// Tells the page that the clock is frozen at a linked frame: a still picture,
// with nothing to pause. Called, if at all, before the display opens.
extern "C" void kelpforge_page_show_still();

// Holds the clock at its reading while `held` is 1, as the page's pause does;
// with 0 the clock runs on from that reading. Called from the page's script.
extern "C" void kelpforge_page_hold_clock(std::int32_t held);

// Calls `callback` once the page has handled the events waiting now, in a task
// of its own. Called while the scene is built in parts.
extern "C" void kelpforge_page_after_events(void (*callback)());

// From then on clock_milliseconds() returns `ms`, for every reading. Called, if at
// all, before the texture is built, so that the seed follows the frozen clock too.
void freeze_clock_at(std::uint32_t ms);
