#include "extended.h"

#include <cmath>
#include <limits>
#include <utility>

#include "rounding.h"

namespace {

// Wide enough for any exact sum, difference or square met here.
__extension__ typedef unsigned __int128 Wide;

// significand * 2^exponent, exactly.
struct Binary {
  Wide significand;
  int exponent;
};

int bit_length(Wide value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  const auto low = static_cast<std::uint64_t>(value);
  if (high != 0) return 128 - __builtin_clzll(high);
  return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// Rounds to `bits` significant bits, to nearest, ties to even; the result keeps
// the scale of the argument (the dropped low bits become zero).
Wide round_to_bits(Wide value, int bits) {
  const int drop = bit_length(value) - bits;
  if (drop <= 0) return value;
  const Wide half = Wide{1} << (drop - 1);
  const Wide dropped = value & ((half << 1) - 1);
  Wide kept = value >> drop;
  if (dropped > half || (dropped == half && (kept & 1) != 0)) ++kept;
  return kept << drop;
}

Binary magnitude_of(float value) {
  int exponent = 0;
  const float fraction = std::frexp(std::fabs(value), &exponent);
  return {static_cast<std::uint32_t>(std::ldexp(fraction, 24)), exponent - 24};
}

// The value of a Binary with at most 53 significant bits, as a double (exact).
double to_double(Binary value) {
  const int shift = bit_length(value.significand) > 64 ? bit_length(value.significand) - 64 : 0;
  return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(value.significand >> shift)),
                    value.exponent + shift);
}

// |a| + |b|, or ||a| - |b|| when `subtract`, exactly, except that an operand more
// than 100 binades below the other is left out: it lies far below the 64-bit
// rounding point of the result, so rounding to 64 bits gives the larger alone.
Binary combine_magnitudes(float a, float b, bool subtract) {
  Binary x = magnitude_of(a);
  Binary y = magnitude_of(b);
  if (x.significand == 0) return y;
  if (y.significand == 0) return x;
  if (x.exponent < y.exponent) std::swap(x, y);
  const int gap = x.exponent - y.exponent;
  if (gap > 100) return x;
  const Wide larger = x.significand << gap;
  if (!subtract) return {larger + y.significand, y.exponent};
  return {larger > y.significand ? larger - y.significand : y.significand - larger, y.exponent};
}

// n - q * d exactly, for q the double nearest n / d: the remainder of a rounded
// quotient is representable, n and the rounded product are within a factor of
// two of each other (so their difference is exact), and the product's error
// comes from two_product.
double remainder_of(double n, double d, double q) {
  const DoubleDouble product = two_product(q, d);
  return (n - product.head) - product.tail;
}

// Whether n / d, a rational within a 64-bit half ulp or so of the double q, is at
// most half an ulp of a 64-bit significand away from q, so that a 64-bit unit
// rounds it to q itself. r is the exact remainder n - q * d; q is in the normal
// range, and |n / d - q| = |r| / |d|.
bool within_extended_half_ulp(double q, double d, double r) {
  int exponent = 0;
  std::frexp(q, &exponent);  // q in [2^(exponent - 1), 2^exponent)
  return std::fabs(r) <= std::ldexp(std::fabs(d), exponent - 1 - 64);
}

}  // namespace

namespace extended_detail {

float squared_difference_by_integers(float a, float b) {
  const Binary difference = combine_magnitudes(a, b, std::signbit(a) == std::signbit(b));
  // The difference to 64 bits, then its exact square (up to 128 bits) to 64 bits
  // and to 24.
  const Wide rounded = round_to_bits(difference.significand, 64);
  const int shift = bit_length(rounded) > 64 ? bit_length(rounded) - 64 : 0;
  const Wide root = rounded >> shift;
  const Wide square = round_to_bits(round_to_bits(root * root, 64), 24);
  return static_cast<float>(to_double({square, 2 * (difference.exponent + shift)}));
}

double sum_by_integers(float a, float b) {
  const Binary exact = combine_magnitudes(a, b, false);
  return to_double({round_to_bits(round_to_bits(exact.significand, 64), 53), exact.exponent});
}

float quotient_at_single_midpoint(double n, double d, double q) {
  const double r = remainder_of(n, d, q);
  if (r == 0 || within_extended_half_ulp(q, d, r)) return static_cast<float>(q);
  const double toward = (r > 0) == (d > 0) ? std::numeric_limits<double>::infinity()
                                           : -std::numeric_limits<double>::infinity();
  return static_cast<float>(std::nextafter(q, toward));
}

}  // namespace extended_detail

std::int32_t nearest_int32_of_extended_quotient(double n, double d) {
  // Half-integers are doubles, so the double quotient, n / d and its 64-bit
  // rounding lie on the same side of each, and round to the same integer, unless
  // the double quotient is one. (For a 32-bit numerator below 2^29 over a single
  // of at least 1, as in the tables, n / d never comes that near a half-integer.)
  const double q = n / d;
  const double below = std::floor(q);
  if (q - below != 0.5) return nearest_int32(q);
  const double r = remainder_of(n, d, q);
  if (r == 0 || within_extended_half_ulp(q, d, r)) return nearest_int32(q);
  return nearest_int32((r > 0) == (d > 0) ? below + 1 : below);
}

std::int32_t nearest_int32_of_product(double a, double b) {
  // The double product rounds to the same integer as the exact one unless it is a
  // half-integer itself; then the product's error decides, and a zero error is a
  // true tie.
  const DoubleDouble product = two_product(a, b);
  const double below = std::floor(product.head);
  if (product.tail == 0 || product.head - below != 0.5) return nearest_int32(product.head);
  return nearest_int32(product.tail > 0 ? below + 1 : below);
}

float extended_scaled_draw(std::int32_t draw, std::int32_t extent) {
  if (draw <= 0) return 0.0f;
  // draw / 32767 lies in (2^(length - 16), 2^(length - 15)], so scaling draw by
  // 2^(79 - length) puts the 64-bit quotient in (2^63, 2^64]. 32767 is odd, so
  // the quotient is never a tie.
  const int length = bit_length(static_cast<Wide>(draw));
  const int scale = 79 - length;
  const Wide numerator = static_cast<Wide>(draw) << scale;
  Wide quotient = numerator / 32767;
  if (2 * (numerator % 32767) > 32767) ++quotient;
  const Wide product = round_to_bits(round_to_bits(quotient * static_cast<Wide>(extent), 64), 24);
  return static_cast<float>(to_double({product, -scale}));
}
