#include "random15.h"

namespace {
// Only the low 31 bits ever reach a result, so 32-bit wrapping arithmetic gives
// the same sequence as the standard's unsigned long.
std::uint32_t random15_state = 1;
}  // namespace

void seed_random15(std::uint32_t seed) {
  random15_state = seed;
}

std::int32_t next_random15() {
  random15_state = random15_state * 1103515245u + 12345u;
  return static_cast<std::int32_t>((random15_state / 65536u) % 32768u);
}
