#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "distance_paths.h"
#include "random15.h"
#include "texture.h"

namespace {

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class EveryDistancePath : public ::testing::TestWithParam<DistancePath> {};

// Every whole-numbered position the texture samples, for the points of real
// seeds, and with the first n of those points for every n, so that each way a
// path can split the points into groups and a remainder is met.
TEST_P(EveryDistancePath, MatchesTheReferenceAtEverySamplePosition) {
  for (const std::uint32_t seed : {0u, 1u, 1500u, 4294967u}) {
    FeatureCoordinates xs{};
    FeatureCoordinates ys{};
    seed_random15(seed);
    scatter_feature_points(xs, ys);
    for (std::size_t count = seed == 0 ? 0 : FEATURE_POINTS; count <= FEATURE_POINTS; ++count) {
      const std::span<const float> some_xs(xs, count);
      const std::span<const float> all_ys(ys);
      for (int u = 0; u <= 128; ++u) {
        for (int v = 0; v <= 128; ++v) {
          const auto x = static_cast<float>(u);
          const auto y = static_cast<float>(v);
          const float expected = dist_reference(x, y, some_xs, all_ys);
          const float actual = GetParam().run(x, y, some_xs, all_ys);
          ASSERT_TRUE(same_bits(actual, expected))
              << "seed " << seed << ", " << count << " points, at (" << u << ", " << v
              << "): " << actual << " instead of " << expected;
        }
      }
    }
  }
}

struct RareCase {
  const char* what;
  float point_x, point_y;
  float x, y;
  float nearest;
};

// Points whose arithmetic leaves the paths' common case; each is the nearest
// of 33 and is tried at every index, among points far enough never to win.
const RareCase rare_cases[] = {
    // The square's double lies on a midpoint between singles that the exact
    // square, and its 64-bit rounding, lie just below: rounding the double would
    // give 0x1.000144p+14 and a root of 0x1.0000a2p+7.
    {"square on a midpoint", 0x1.0000a2p+7f, 0.0f, 0x1.0065e2p-18f, 0.0f, 0x1.0000ap+7f},
    {"square on a midpoint, other axis", 0.0f, 0x1.0000a2p+7f, 0.0f, 0x1.0065e2p-18f,
     0x1.0000ap+7f},
    // 1 + 2^-54 needs 55 bits: not exact in double.
    {"sum beyond double", 1.0f, 0x1p-27f, 0.0f, 0.0f, 1.0f},
    // 2^-149 - 1 is not exact in double either.
    {"difference beyond double", 0x1p-149f, 0.0f, 1.0f, 0.0f, 1.0f},
};

TEST_P(EveryDistancePath, GivesTheStoredDistanceForARareNearestPointAtAnyIndex) {
  for (const RareCase& c : rare_cases) {
    for (int index = 0; index < FEATURE_POINTS; ++index) {
      std::array<float, FEATURE_POINTS> xs{};
      std::array<float, FEATURE_POINTS> ys{};
      for (int i = 0; i < FEATURE_POINTS; ++i) {
        xs[i] = 400.0f + static_cast<float>(i);
        ys[i] = 300.0f;
      }
      xs[index] = c.point_x;
      ys[index] = c.point_y;
      const float actual = GetParam().run(c.x, c.y, xs, ys);
      EXPECT_TRUE(same_bits(actual, c.nearest))
          << c.what << " at index " << index << ": " << actual << " instead of " << c.nearest;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryDistancePath,
                         ::testing::ValuesIn(available_distance_paths().begin(),
                                             available_distance_paths().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DistancePaths, DistUsesTheLastAvailablePath) {
  EXPECT_STREQ(chosen_distance_path().name, available_distance_paths().back().name);
  EXPECT_STREQ(available_distance_paths().front().name, "reference");
}

}  // namespace
