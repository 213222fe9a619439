// The 64-bit-significand results, reproduced without a wide type. The tables
// hold inputs built so that rounding twice (to 64 bits, then to double or single)
// differs from rounding once, which is what a quad-precision long double does;
// the sweeps compare every build with the x86-64 reference through one
// fingerprint, and on x86-64 Linux, whose long double is the x87's 64-bit
// format, compare each result with that long double arithmetic itself.
#include "extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if defined(__x86_64__) && defined(__linux__) && LDBL_MANT_DIG == 64
#define KELPFORGE_X87_REFERENCE 1
#endif

namespace {

// FNV-1a over the results' bit patterns.
class Fingerprint {
 public:
  void add(std::uint64_t bits) {
    for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ ((bits >> (8 * i)) & 0xff)) * 0x100000001b3u;
  }
  void add(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    add(std::uint64_t{bits});
  }
  void add(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    add(bits);
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// std::mt19937_64's sequence is fixed by the C++ standard, so every build draws
// the same inputs. A single with a random significand and an exponent in
// [low, high).
float random_single(std::mt19937_64& random, int low, int high) {
  const auto significand = static_cast<float>((1u << 23) | (random() & 0x7fffffu));
  const int exponent = low + static_cast<int>(random() % static_cast<unsigned>(high - low));
  return std::ldexp(significand, exponent - 23);
}

struct SquareCase {
  float a;
  float b;
  float extended;  // what the 64-bit unit stores
  float once;      // the single nearest the exact square
};

class ExtendedSquaredDifference : public ::testing::TestWithParam<SquareCase> {};

TEST_P(ExtendedSquaredDifference, RoundsTheSquareTo64BitsBeforeSingle) {
  const SquareCase& c = GetParam();
  ASSERT_NE(c.extended, c.once);
  EXPECT_EQ(extended_squared_difference(c.a, c.b), c.extended) << c.a << " " << c.b;
  EXPECT_EQ(extended_squared_difference(c.b, c.a), c.extended);
}

// Differences of 48 bits whose 96-bit squares lie within 2^-64 of a midpoint
// between two singles: rounded up or down onto it, then to the even single.
INSTANTIATE_TEST_SUITE_P(
    DoubleRoundings, ExtendedSquaredDifference,
    ::testing::Values(SquareCase{0x1.0063aep+7f, 0x1.e74768p-17f, 0x1.00c78p+14f, 0x1.00c77ep+14f},
                      SquareCase{0x1.049492p+7f, 0x1.dc0d28p-17f, 0x1.093e1cp+14f, 0x1.093e1ap+14f},
                      SquareCase{0x1.0c6b1cp+7f, 0x1.29c3c6p-17f, 0x1.19706cp+14f,
                                 0x1.19706ep+14f}));

TEST(ExtendedSquaredDifference, IsTheExactSquareWhereNothingRounds) {
  EXPECT_EQ(extended_squared_difference(3.0f, 0.0f), 9.0f);
  EXPECT_EQ(extended_squared_difference(-3.0f, 4.0f), 49.0f);
  EXPECT_EQ(extended_squared_difference(128.0f, 128.0f), 0.0f);
  // 2^-149 - 2^127: the difference needs 277 bits; at 64 it is 2^127 itself.
  EXPECT_EQ(extended_squared_difference(0x1p-149f, 0x1p+60f), 0x1p+120f);
}

struct SumCase {
  float a;
  float b;
  double extended;
  double once;
};

class ExtendedSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(ExtendedSum, RoundsTo64BitsBeforeDouble) {
  const SumCase& c = GetParam();
  ASSERT_NE(c.extended, c.once);
  EXPECT_EQ(extended_sum(c.a, c.b), c.extended);
  EXPECT_EQ(extended_sum(c.b, c.a), c.extended);
}

// Squares 41 to 53 binades apart, as a feature point nearly level with a sample
// position gives: the exact sum needs 65 to 77 bits.
INSTANTIATE_TEST_SUITE_P(
    DoubleRoundings, ExtendedSum,
    ::testing::Values(
        SumCase{1.0f, 0x1.000002p-53f, 1.0, 0x1.0000000000001p+0},
        SumCase{0x1.94f2e8p+1f, 0x1.4f1002p-40f, 0x1.94f2e80000a78p+1, 0x1.94f2e80000a79p+1},
        SumCase{0x1.d7f834p+8f, 0x1.95ffe4p-38f, 0x1.d7f8340000066p+8, 0x1.d7f8340000065p+8},
        SumCase{0x1.2a9ee2p+9f, 0x1.0009cep-44f, 0x1.2a9ee2p+9, 0x1.2a9ee20000001p+9}));

TEST(ExtendedSum, IsExactWhereTheSumFitsAndTheLargerFarAbove) {
  EXPECT_EQ(extended_sum(9.0f, 16.0f), 25.0);
  EXPECT_EQ(extended_sum(0x1p+17f, 0x1p-12f), 0x1.00000008p+17);
  EXPECT_EQ(extended_sum(0x1p+100f, 0x1p-100f), 0x1p+100);
  EXPECT_EQ(extended_sum(0.0f, 0x1.8p-3f), 0.1875);
}

struct QuotientCase {
  double n;
  double d;
  float extended;
  float once;
};

class ExtendedQuotientToSingle : public ::testing::TestWithParam<QuotientCase> {};

TEST_P(ExtendedQuotientToSingle, RoundsTo64BitsBeforeSingle) {
  const QuotientCase& c = GetParam();
  ASSERT_NE(c.extended, c.once);
  EXPECT_EQ(extended_quotient_to_single(c.n, c.d), c.extended);
  EXPECT_EQ(extended_quotient_to_single(-c.n, c.d), -c.extended);
}

// Quotients within 2^-64 of a midpoint between two singles, from 49-bit divisors
// like the range of a distance field whose nearest texel is very near a point.
INSTANTIATE_TEST_SUITE_P(DoubleRoundings, ExtendedQuotientToSingle,
                         ::testing::Values(QuotientCase{0x1.5ace9bb679edap+0, 0x1.9ba121db4122p+0,
                                                        0x1.af5f1cp-1f, 0x1.af5f1ep-1f},
                                           QuotientCase{0x1.c73f1491c827dp+0, 0x1.e24c996e174bp+0,
                                                        0x1.e348p-1f, 0x1.e347fep-1f},
                                           QuotientCase{0x1.616e2fef5a54ap-1, 0x1.005b36bd7173p+0,
                                                        0x1.60f07p-1f, 0x1.60f06ep-1f}));

TEST(ExtendedQuotientToSingle, TakesTheEvenSingleAtAnExactMidpoint) {
  // 0x1.000001p0 lies halfway between 1 and the next single; 0x1.000003p0 between
  // 0x1.000002p0 and 0x1.000004p0.
  EXPECT_EQ(extended_quotient_to_single(0x1.000001p+1, 2.0), 1.0f);
  EXPECT_EQ(extended_quotient_to_single(0x1.000003p+1, 2.0), 0x1.000004p+0f);
  EXPECT_EQ(extended_quotient_to_single(0.0, 5.0), 0.0f);
  EXPECT_EQ(extended_quotient_to_single(5.0, 5.0), 1.0f);
}

struct IntegerQuotientCase {
  double n;
  double d;
  std::int32_t extended;
  std::int32_t once;
};

class NearestInt32OfExtendedQuotient : public ::testing::TestWithParam<IntegerQuotientCase> {};

TEST_P(NearestInt32OfExtendedQuotient, RoundsTo64BitsBeforeTheInteger) {
  const IntegerQuotientCase& c = GetParam();
  ASSERT_NE(c.extended, c.once);
  EXPECT_EQ(nearest_int32_of_extended_quotient(c.n, c.d), c.extended);
  EXPECT_EQ(nearest_int32_of_extended_quotient(c.n, -c.d), -c.extended);
}

// Quotients within 2^-64 of a half-integer: onto it at 64 bits, then to even.
INSTANTIATE_TEST_SUITE_P(
    DoubleRoundings, NearestInt32OfExtendedQuotient,
    ::testing::Values(
        IntegerQuotientCase{0x1.e0b7563c167dbp+13, 0x1.71790f34330e6p+0, 10658, 10659},
        IntegerQuotientCase{0x1.25f938b355806p+14, 0x1.e5c03534f9c47p+0, 9916, 9915},
        IntegerQuotientCase{0x1.ecd93b7696fcbp+14, 0x1.eecbe4f354379p+0, 16320, 16319}));

TEST(NearestInt32OfExtendedQuotient, RoundsTiesToEvenAndTheUnrepresentableToIntMin) {
  EXPECT_EQ(nearest_int32_of_extended_quotient(16384, 200), 82);  // 81.92
  EXPECT_EQ(nearest_int32_of_extended_quotient(5, 2), 2);
  EXPECT_EQ(nearest_int32_of_extended_quotient(7, 2), 4);
  EXPECT_EQ(nearest_int32_of_extended_quotient(-1, 2), 0);
  EXPECT_EQ(nearest_int32_of_extended_quotient(16384, 0), INT32_MIN);
  EXPECT_EQ(nearest_int32_of_extended_quotient(-16384, 0), INT32_MIN);
  EXPECT_EQ(nearest_int32_of_extended_quotient(0, 0), INT32_MIN);
  // 2^31 - 0.5 goes to the even 2^31, which does not fit; 2^31 - 1.5 to 2^31 - 2.
  EXPECT_EQ(nearest_int32_of_extended_quotient(4294967295.0, 2), INT32_MIN);
  EXPECT_EQ(nearest_int32_of_extended_quotient(4294967293.0, 2), INT32_MAX - 1);
}

struct ProductCase {
  double a;
  double b;
  std::int32_t expected;
  const char* why;
};

class NearestInt32OfProduct : public ::testing::TestWithParam<ProductCase> {};

TEST_P(NearestInt32OfProduct, RoundsTheExactProductOnce) {
  const ProductCase& c = GetParam();
  EXPECT_EQ(nearest_int32_of_product(c.a, c.b), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Products, NearestInt32OfProduct,
    ::testing::Values(
        ProductCase{160, 0x1p-6, 2, "160 / 64 = 2.5 exactly: the even neighbour"},
        ProductCase{160, 0x3p-6, 8, "7.5 exactly: the even neighbour"},
        ProductCase{160, -0x1p-6, -2, "-2.5 exactly"},
        ProductCase{160, 0x1.0000000000001p-6, 3, "just above 2.5"},
        ProductCase{160, 0x1.fffffffffffffp-7, 2, "just below 2.5"},
        ProductCase{160, 0x1.7ffffffffffffp-5, 7, "just below 7.5"},
        ProductCase{160, 0.99999999999999989, 160, "the sine's largest double below 1"},
        ProductCase{1 + 0x1p-30, 1.5 - 0x1.8p-30, 1,
                    "1.5 (1 - 2^-60): its double is 1.5, the error says below"},
        ProductCase{1 + 0x1p-30, -1.5 + 0x1.8p-30, -1, "-1.5 (1 - 2^-60): above -1.5"}));

// Every draw for both extents: 65,536 coordinates.
TEST(ExtendedScaledDraw, GivesTheReferenceCoordinateForEveryDraw) {
  Fingerprint fingerprint;
  for (const std::int32_t extent : {320, 240}) {
    for (std::int32_t draw = 0; draw <= 32767; ++draw) {
      const float coordinate = extended_scaled_draw(draw, extent);
#ifdef KELPFORGE_X87_REFERENCE
      ASSERT_EQ(coordinate, static_cast<float>(draw / 32767.0L * extent)) << draw << " " << extent;
#endif
      fingerprint.add(coordinate);
    }
  }
  EXPECT_EQ(extended_scaled_draw(0, 320), 0.0f);
  EXPECT_EQ(extended_scaled_draw(32767, 320), 320.0f);
  EXPECT_EQ(extended_scaled_draw(32767, 240), 240.0f);
  EXPECT_EQ(fingerprint.value(), 0x019b9f4d86ca1b97u);
}

// Every square the texture can take: each coordinate a draw can give, less each
// sample position 0..128 (8.5 million).
TEST(ExtendedSquaredDifference, GivesTheReferenceSquareForEveryGeneratedPoint) {
  Fingerprint fingerprint;
  for (const std::int32_t extent : {320, 240}) {
    for (std::int32_t draw = 0; draw <= 32767; ++draw) {
      const float coordinate = extended_scaled_draw(draw, extent);
      for (int sample = 0; sample <= 128; ++sample) {
        const float square = extended_squared_difference(coordinate, static_cast<float>(sample));
#ifdef KELPFORGE_X87_REFERENCE
        const long double difference = static_cast<long double>(coordinate) - sample;
        ASSERT_EQ(square, static_cast<float>(difference * difference))
            << coordinate << " " << sample;
#endif
        fingerprint.add(square);
      }
    }
  }
  EXPECT_EQ(fingerprint.value(), 0xd8753c0cf1d63e0cu);
}

// Every sum of two squares the texture can form more than 2^40 apart, where a
// 64-bit unit would round twice: one coordinate within 3.2e-4 of its sample
// position (only 19 generated coordinates are), the other square any of the 4.2
// million. None of them rounds differently from a single rounding, as it
// happens, but every build must get the reference's sums.
TEST(ExtendedSum, GivesTheReferenceSumForEveryNearMissOfAGeneratedPoint) {
  std::vector<float> squares[2];
  for (int axis = 0; axis < 2; ++axis) {
    for (std::int32_t draw = 0; draw <= 32767; ++draw) {
      const float coordinate = extended_scaled_draw(draw, axis == 0 ? 320 : 240);
      for (int sample = 0; sample <= 128; ++sample)
        squares[axis].push_back(
            extended_squared_difference(coordinate, static_cast<float>(sample)));
    }
  }
  Fingerprint fingerprint;
  int near_misses = 0;
  for (int axis = 0; axis < 2; ++axis) {
    for (std::int32_t draw = 1; draw < 32767; ++draw) {
      const float coordinate = extended_scaled_draw(draw, axis == 0 ? 320 : 240);
      const float sample = std::nearbyint(coordinate);
      if (sample > 128 || std::fabs(coordinate - sample) > 3.2e-4f) continue;
      ++near_misses;
      const float near = extended_squared_difference(coordinate, sample);
      for (const float other : squares[1 - axis]) {
        const double sum = extended_sum(near, other);
#ifdef KELPFORGE_X87_REFERENCE
        ASSERT_EQ(sum, static_cast<double>(static_cast<long double>(near) + other));
#endif
        fingerprint.add(sum);
      }
    }
  }
  EXPECT_EQ(near_misses, 19);
  EXPECT_EQ(fingerprint.value(), 0x7b72d3689535be1du);
}

// Random operands over the ranges the texture meets and beyond, biased to the
// pairs far apart in magnitude where the roundings can differ.
TEST(ExtendedArithmetic, GivesTheReferenceResultsOnRandomOperands) {
  std::mt19937_64 random(20261231);
  Fingerprint fingerprint;
  for (int i = 0; i < 1000000; ++i) {
    const float a = random_single(random, -20, 10);
    const float b =
        (i & 1) != 0 ? static_cast<float>(random() % 129) : random_single(random, -20, 10);
    const float square = extended_squared_difference(a, b);
    const float small = random_single(random, -60, 17);
    const double sum = extended_sum(square, small);
    const double n = std::ldexp(static_cast<double>(random() >> 15), -49);
    const double d = std::ldexp(static_cast<double>(random() >> 15 | 1ull << 48), -48);
    const float quotient = extended_quotient_to_single(n, d);
    const std::int32_t depth = nearest_int32_of_extended_quotient(16384.0 * n, d);
#ifdef KELPFORGE_X87_REFERENCE
    const long double difference = static_cast<long double>(a) - b;
    ASSERT_EQ(square, static_cast<float>(difference * difference)) << a << " " << b;
    ASSERT_EQ(sum, static_cast<double>(static_cast<long double>(square) + small));
    ASSERT_EQ(quotient, static_cast<float>(static_cast<long double>(n) / d));
    ASSERT_EQ(depth,
              static_cast<std::int32_t>(std::lrint(static_cast<long double>(16384.0 * n) / d)));
#endif
    fingerprint.add(square);
    fingerprint.add(sum);
    fingerprint.add(quotient);
    fingerprint.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(depth)));
  }
  EXPECT_EQ(fingerprint.value(), 0xc4da852a8022619eu);
}

}  // namespace
