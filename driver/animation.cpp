#include "animation.h"

#include <cmath>

#include "../effect/extended.h"
#include "../effect/rounding.h"

FrameOffsets offsets_at(std::uint32_t clock_ms) {
  // The double quotient rounds to the same single as the exact one for every
  // 32-bit count, ties (such as 4,294,966.75) going to the even neighbour.
  const auto T = static_cast<float>(clock_ms / 1000.0);
  // Both products are exact at 64 bits and rounded only once, by the conversion.
  // 96 * T needs 26 bits, so a double holds it exactly; 160 * sin needs 56, so
  // its double is completed by the product's error.
  const std::int32_t DEPTHSHIFT = nearest_int32(static_cast<double>(T) * 96.0);
  const std::int32_t ANGLESHIFT =
      nearest_int32_of_product(160.0, std::sin(static_cast<double>(T) * 0.5));
  return {T, ANGLESHIFT, DEPTHSHIFT};
}
