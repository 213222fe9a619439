// The millisecond clock.
#pragma once

#include <cstdint>

// Milliseconds since the system started (suspend included), truncated to an
// unsigned 32-bit count: it wraps to 0 after 2^32 ms, about 49.7 days. Cheap
// enough to read once per frame; never fails.
std::uint32_t clock_milliseconds();
