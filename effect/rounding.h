// The one float-to-integer conversion the effect and the driver use.
#pragma once

#include <cmath>
#include <cstdint>

// Rounds to nearest, ties to even, under the default rounding mode (2.5 -> 2,
// 3.5 -> 4, -0.5 -> 0). A NaN, an infinity or a value that rounds outside the
// signed 32-bit range becomes INT32_MIN, the "integer indefinite" an x87 store
// produces: the centre pixel's infinite depth turns into INT32_MIN this way.
inline std::int32_t nearest_int32(double value) {
  // -2^31 - 0.5 rounds to the even -2^31, which fits; 2^31 - 0.5 rounds to 2^31,
  // which does not. NaN fails both comparisons.
  if (!(value >= -2147483648.5 && value < 2147483647.5)) return INT32_MIN;
  // lrint, unlike nearbyint, need not save and restore the floating-point
  // environment, which made it the texture build's largest cost. Callers that
  // round a wider intermediate result go through extended.h first.
  return static_cast<std::int32_t>(std::lrint(value));
}
