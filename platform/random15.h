// The texture's pseudo-random generator: the C standard's portable example, so
// that a seed gives the same 0..32767 sequence on every platform (the C
// library's rand has a wider range here and a sequence of its own).
#pragma once

#include <cstdint>

// Starts the sequence afresh. Called once per texture build.
void seed_random15(std::uint32_t seed);

// The next value of the sequence, 0..32767 inclusive.
std::int32_t next_random15();
