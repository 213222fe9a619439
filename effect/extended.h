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

// (a - b)^2 with the difference and the square kept to 64 bits and the square then
// rounded to single, for squares within single precision's normal range.
float extended_squared_difference(float a, float b);

// a + b for two non-negative singles, rounded to 64 bits, then to double.
double extended_sum(float a, float b);

// n / d rounded to 64 bits, then to single, for n and d that are exact doubles in
// the normal range with d non-zero.
float extended_quotient_to_single(double n, double d);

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
