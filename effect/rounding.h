// The one float-to-integer conversion the effect and the driver use.
#pragma once

#include <cmath>
#include <cstdint>

// Rounds to nearest, ties to even, under the default rounding mode (2.5 -> 2,
// 3.5 -> 4, -0.5 -> 0). A NaN, an infinity or a value beyond the signed 32-bit
// range becomes INT32_MIN, the "integer indefinite" an x87 store produces: the
// centre pixel's infinite depth turns into INT32_MIN this way.
inline std::int32_t nearest_int32(long double value) {
  const long double rounded = std::nearbyint(value);
  if (!(rounded >= -2147483648.0L && rounded <= 2147483647.0L)) return INT32_MIN;
  return static_cast<std::int32_t>(rounded);
}
