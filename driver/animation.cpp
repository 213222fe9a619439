#include "animation.h"

#include <cmath>

#include "../effect/rounding.h"

FrameOffsets offsets_at(std::uint32_t clock_ms) {
  // The double quotient rounds to the same single as the exact one for every
  // 32-bit count, ties (such as 4,294,966.75) going to the even neighbour.
  const auto T = static_cast<float>(clock_ms / 1000.0);
  // Both products are exact in extended precision and are rounded only once, by
  // the conversion: 96 * T needs 26 bits, 160 * sin needs 56.
  const std::int32_t DEPTHSHIFT = nearest_int32(static_cast<long double>(T) * 96.0f);
  const std::int32_t ANGLESHIFT = nearest_int32(160.0L * std::sin(static_cast<double>(T) * 0.5));
  return {T, ANGLESHIFT, DEPTHSHIFT};
}
