/*
 * Checks that nearest_int32 rounds ties to even and returns INT32_MIN for NaN, infinities and
 * whatever does not fit. INT32_MIN is thus also the right answer for values that truly round to
 * it.
 */
#include "rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RoundingCase {
  double value;
  std::int32_t expected;
};

class NearestInt32 : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(NearestInt32, RoundsTiesToEvenAndTurnsTheUnrepresentableIntoIntMin) {
  EXPECT_EQ(nearest_int32(GetParam().value), GetParam().expected) << GetParam().value;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// 2147483647.5 is a tie between an odd number and 2^31, so it goes to 2^31 and no longer fits,
// while 2147483647.4 rounds down and does. -2147483647.5 goes to the even -2147483648, which is in
// range.
INSTANTIATE_TEST_SUITE_P(
    Values, NearestInt32,
    ::testing::Values(RoundingCase{2.5, 2}, RoundingCase{3.5, 4}, RoundingCase{-0.5, 0},
                      RoundingCase{-1.5, -2}, RoundingCase{81.92, 82}, RoundingCase{82.497, 82},
                      RoundingCase{2147483647.0, INT32_MAX}, RoundingCase{2147483647.4, INT32_MAX},
                      RoundingCase{2147483647.5, INT32_MIN},   // rounds to 2^31: too large
                      RoundingCase{-2147483648.5, INT32_MIN},  // rounds to the even -2^31
                      RoundingCase{-2147483648.6, INT32_MIN},
                      RoundingCase{-2147483647.5, -2147483648}, RoundingCase{1e30, INT32_MIN},
                      RoundingCase{infinity, INT32_MIN}, RoundingCase{-infinity, INT32_MIN},
                      RoundingCase{std::numeric_limits<double>::quiet_NaN(), INT32_MIN}));

}  // namespace
