// The results of the effect's arithmetic as a unit carrying intermediate results
// with a 64-bit significand (the x87's extended precision) gives them, computed
// in double precision and integers so that every processor gets the same bits.
//
// A wider type alone does not do it: where an exact result needs more than 64
// bits, the 64-bit unit rounds it twice (to 64 bits, then to double or single)
// while a wider format rounds it once, and the two can differ by the last bit.
// Each function here rounds where that unit rounded, and only there.
#pragma once

#include <cstdint>
#include <cstring>

// head + tail, exactly; |tail| is at most half an ulp of head.
struct DoubleDouble {
  double head;
  double tail;
};

// a + b exactly (Knuth's TwoSum: no ordering of a and b needed).
inline DoubleDouble two_sum(double a, double b) {
  const double sum = a + b;
  const double b_part = sum - a;
  const double a_part = sum - b_part;
  return {sum, (a - a_part) + (b - b_part)};
}

// a * b exactly, barring overflow and underflow (Dekker's product with Veltkamp's
// split into 26 and 27 bits, whose partial products are exact). No fused
// multiply-add: the build forbids contraction and not every target has one.
inline DoubleDouble two_product(double a, double b) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double a_scaled = splitter * a;
  const double a_high = a_scaled - (a_scaled - a);
  const double a_low = a - a_high;
  const double b_scaled = splitter * b;
  const double b_high = b_scaled - (b_scaled - b);
  const double b_low = b - b_high;
  const double product = a * b;
  const double error =
      ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
  return {product, error};
}

namespace extended_detail {
// Whether sum, the double nearest a + b, is a + b exactly. For the larger of a
// and b in magnitude, sum less it is exact (as in Dekker's Fast2Sum) and equals
// the other exactly when the sum is exact; two subtractions test both orders.
inline bool sum_is_exact(double a, double b, double sum) {
  return sum - a == b && sum - b == a;
}
// Whether a double lies exactly halfway between two neighbouring singles: of
// its 52 fraction bits, the 29 that single precision drops read 1000...0.
inline bool is_single_midpoint(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);  // not std::bit_cast: emscripten 3.1.6 lacks it
  return (bits & 0x1fffffffu) == 0x10000000u;
}
// The rare cases, worked out exactly (extended.cpp).
float squared_difference_by_integers(float a, float b);
double sum_by_integers(float a, float b);
float quotient_at_single_midpoint(double n, double d, double q);
}  // namespace extended_detail

// (a - b)^2 with the difference and the square kept to 64 bits and the square then
// rounded to single, for squares within single precision's normal range.
inline float extended_squared_difference(float a, float b) {
  // Feature coordinates are multiples of 2^-31 below 512 and sample positions
  // whole numbers, so the difference has at most 40 bits and is exact in double;
  // its square, up to 80 bits, is rounded once to double. A 64-bit unit rounds
  // the square to 64 bits and then to 24. Midpoints between singles are doubles:
  // unless the square's double is one, no midpoint lies between the exact square
  // and its double, nor between it and its 64-bit rounding (a midpoint that near
  // would be the nearest double), so all three round to the same single. When the
  // double is a midpoint the dropped bits decide, and integer arithmetic works
  // them out; so it does for a difference that is not exact in double.
  const double difference = static_cast<double>(a) - b;
  const double square = difference * difference;
  if (extended_detail::sum_is_exact(a, -static_cast<double>(b), difference)) {
    // An exact midpoint is a true tie, which both round to the even single.
    if (!extended_detail::is_single_midpoint(square) ||
        two_product(difference, difference).tail == 0) {
      return static_cast<float>(square);
    }
  }
  return extended_detail::squared_difference_by_integers(a, b);
}

// a + b for two non-negative singles, rounded to 64 bits, then to double.
inline double extended_sum(float a, float b) {
  // Two singles within about 2^28 of each other sum exactly in double, and a
  // 64-bit unit then rounds nothing either. Farther apart the exact sum can need
  // more than 53 bits, and from about 2^40 apart more than 64, which that unit
  // rounded to 64 before the store to double rounded it again: when the 64-bit
  // result falls halfway between two doubles, the second rounding goes to the
  // even one, where a single rounding would go by the bits beyond 64. The
  // integers reproduce both roundings.
  const double sum = static_cast<double>(a) + b;
  if (extended_detail::sum_is_exact(a, b, sum)) return sum;
  return extended_detail::sum_by_integers(a, b);
}

// n / d rounded to 64 bits, then to single, for n and d that are exact doubles in
// the normal range with d non-zero.
inline float extended_quotient_to_single(double n, double d) {
  // As for the square: the double quotient gives the single nearest n / d unless
  // it lies exactly halfway between two singles. Then the sign of the remainder
  // says on which side n / d lies, and its size whether a 64-bit unit would have
  // rounded it onto the midpoint (whence ties to even) or past it. With operands
  // of at most 24 bits that cannot happen (64 >= 2 * 24 + 2 makes the double
  // rounding innocuous), but the differences of distances divided here can have
  // up to 49.
  const double q = n / d;
  if (!extended_detail::is_single_midpoint(q)) return static_cast<float>(q);
  return extended_detail::quotient_at_single_midpoint(n, d, q);
}

// n / d rounded to 64 bits, then to the nearest integer, ties to even, as
// nearest_int32 converts it (INT32_MIN for an infinite or out-of-range value).
std::int32_t nearest_int32_of_extended_quotient(double n, double d);

// The exact product a * b rounded once to the nearest integer, ties to even, as
// nearest_int32 converts it. A 64-bit unit gets the same wherever the product
// fits in 64 bits, as 160 times a double does (56 bits).
std::int32_t nearest_int32_of_product(double a, double b);

// draw / 32767 * extent, the quotient and the product each rounded to 64 bits and
// the result to single: a feature point's coordinate. draw is 0..32767 and
// extent a positive integer below 2^16.
float extended_scaled_draw(std::int32_t draw, std::int32_t extent);
