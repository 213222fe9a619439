#include "rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RoundingCase {
  long double value;
  std::int32_t expected;
};

class NearestInt32 : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(NearestInt32, RoundsTiesToEvenAndTurnsTheUnrepresentableIntoIntMin) {
  EXPECT_EQ(nearest_int32(GetParam().value), GetParam().expected)
      << static_cast<double>(GetParam().value);
}

constexpr long double infinity = std::numeric_limits<long double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, NearestInt32,
    ::testing::Values(RoundingCase{2.5L, 2}, RoundingCase{3.5L, 4}, RoundingCase{-0.5L, 0},
                      RoundingCase{-1.5L, -2}, RoundingCase{81.92L, 82}, RoundingCase{82.497L, 82},
                      RoundingCase{2147483647.0L, INT32_MAX},
                      RoundingCase{2147483647.4L, INT32_MAX},
                      RoundingCase{2147483647.5L, INT32_MIN},   // rounds to 2^31: too large
                      RoundingCase{-2147483648.5L, INT32_MIN},  // rounds to the even -2^31
                      RoundingCase{-2147483648.6L, INT32_MIN},
                      RoundingCase{-2147483647.5L, -2147483648}, RoundingCase{1e30L, INT32_MIN},
                      RoundingCase{infinity, INT32_MIN}, RoundingCase{-infinity, INT32_MIN},
                      RoundingCase{std::numeric_limits<long double>::quiet_NaN(), INT32_MIN}));

}  // namespace
