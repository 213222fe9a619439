// The millisecond clock.
#pragma once

#include <cstdint>

// Milliseconds since the system started (suspend included), truncated to an
// unsigned 32-bit count: it wraps to 0 after 2^32 ms, about 49.7 days. Cheap
// enough to read once per frame; never fails. A browser page has no such count:
// there it starts at the time of day the page opened and wraps the same way.
std::uint32_t clock_milliseconds();
