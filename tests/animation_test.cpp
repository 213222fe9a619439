#include "animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "extended.h"

namespace {

struct ClockCase {
  std::uint32_t clock_ms;
  float T;
  std::int32_t DEPTHSHIFT;
  std::int32_t ANGLESHIFT;
  const char* why;
};

const ClockCase clock_cases[] = {
    {0, 0.0f, 0, 0, "start of the clock"},
    {1000, 1.0f, 96, 77, "160 sin 0.5 = 76.708"},
    {1500, 1.5f, 144, 109, "160 sin 0.75 = 109.062"},
    {3141, 3.141f, 302, 160, "96 T = 301.536, the sine just under its peak"},
    {9425, 9.425f, 905, -160, "the sine just above its trough"},
    {86400000, 86400.0f, 8294400, 6, "one day of uptime"},
    {86400003, 86400.0f, 8294400, 6, "four counts share one T"},
    {86400004, 86400.0078125f, 8294401, 6, "96 T = 8294400.75"},
    {86400012, 86400.015625f, 8294402, 5, "96 T = 8294401.5, a tie to the even neighbour"},
    {2147483648u, 2147483.75f, 206158440, 142, "top bit set: still a positive time"},
    {4294966750u, 4294967.0f, 412316832, -105, "the quotient is a tie between two singles"},
    {4294967295u, 4294967.5f, 412316880, -132, "the largest count"},
};

class ClockToOffsets : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockToOffsets, GivesTheFramesOffsets) {
  const ClockCase& c = GetParam();
  const FrameOffsets offsets = offsets_at(c.clock_ms);
  EXPECT_EQ(offsets.T, c.T) << c.why;
  EXPECT_EQ(offsets.DEPTHSHIFT, c.DEPTHSHIFT) << c.why;
  EXPECT_EQ(offsets.ANGLESHIFT, c.ANGLESHIFT) << c.why;
}

INSTANTIATE_TEST_SUITE_P(ClockTable, ClockToOffsets, ::testing::ValuesIn(clock_cases));

TEST(ClockToOffsets, WrapsToTheFrameOfZero) {
  const std::uint32_t last = 4294967295u;
  const FrameOffsets after_wrap = offsets_at(last + 1u);
  EXPECT_EQ(after_wrap.T, 0.0f);
  EXPECT_EQ(after_wrap.DEPTHSHIFT, 0);
  EXPECT_EQ(after_wrap.ANGLESHIFT, 0);
}

TEST(ClockToOffsets, StayWithinTheirRangesOverTheWholeClock) {
  // A coarse sweep of the 32-bit clock plus every millisecond of the first minute.
  for (std::uint64_t c = 0; c <= 0xffffffffu; c += (c < 60000 ? 1 : 9973)) {
    const FrameOffsets offsets = offsets_at(static_cast<std::uint32_t>(c));
    ASSERT_GE(offsets.ANGLESHIFT, -160) << c;
    ASSERT_LE(offsets.ANGLESHIFT, 160) << c;
    ASSERT_GE(offsets.DEPTHSHIFT, 0) << c;
    ASSERT_LE(offsets.DEPTHSHIFT, 412316880) << c;
  }
}

// 160 sin(T / 2) never comes near a half-integer, so ANGLESHIFT does not hang on
// the last bit of sin, which differs between C libraries (and, for the large
// arguments late in the clock, by more than a bit in some). Over all 83.7 million
// distinct T the nearest approach is 2.7e-8, at T = 2075122.875 (make sweep
// checks every one); a sine 1e-10 off, a million ulps, could not change the
// result. DEPTHSHIFT takes no library function: 96 T is exact.
TEST(ClockToOffsets, TheSineStaysClearOfTheRoundingEdges) {
  double margin = 1;
  std::uint64_t closest = 0;
  for (std::uint64_t c = 0; c <= 0xffffffffu; c += (c < 60000 ? 1 : 997)) {
    const float T = offsets_at(static_cast<std::uint32_t>(c)).T;
    const DoubleDouble x = two_product(160.0, std::sin(static_cast<double>(T) * 0.5));
    const double edge = std::floor(x.head) + 0.5;
    const double distance = std::fabs((x.head - edge) + x.tail);
    if (distance < margin) {
      margin = distance;
      closest = c;
    }
  }
  EXPECT_GT(margin, 1e-9) << "at " << closest;
}

}  // namespace
