/*
 * Fills the angle and depth tables of a 320 by 240 screen and checks them three ways: against
 * listed pixels, against properties of the whole screen, and against tables filled in several
 * column ranges. One pair at depth scale 64 is filled on first use and then only read, so its
 * tests can run in any order. Tests that need another fill use storage of their own. Tables are
 * indexed column first, [x][y], and the centre pixel (160, 120) is the special case throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "tunnel.h"

namespace {

struct Tables {
  PixelTable angle;
  PixelTable depth;
};

// The static's initialiser runs once, on the first call. The tables are never freed, so the
// returned reference stays valid until the process ends.
const Tables& tunnel_tables() {
  static const Tables* tables = [] {
    auto* t = new Tables;
    PRECALCLUTS(t->angle, t->depth, 64);
    return t;
  }();
  return *tables;
}

struct PixelCase {
  int x;
  int y;
  // The floor of atan2(120 - y, 160 - x) * 256 / 3.141593, not a truncation: pixel (0, 0) gives
  // 52.44 and so 52, while (319, 239) gives -203.66 and so -204.
  std::int32_t angle;
  // 64 * 256 = 16384 divided by the distance from the centre, rounded to nearest: (170, 120) is 10
  // away, so 1638.4 becomes 1638.
  std::int32_t depth;
  const char* why;
};

// The divisor 3.141593 is slightly more than pi, so a half turn comes to just under 256 and floors
// to 255. This is why 256 is never expected.
const PixelCase pixel_cases[] = {
    {0, 0, 52, 82, "farthest pixel, depth 81.92"},
    {319, 0, 203, 82, ""},
    {0, 239, -53, 82, ""},
    {319, 239, -204, 82, "depth 82.497, just below the half"},
    {160, 0, 127, 137, "top of the centre column, q = 127.99999"},
    {160, 239, -128, 138, ""},
    {0, 120, 0, 102, "left end of the centre row"},
    {319, 120, 255, 103, "right end of the centre row: atan2 gives +pi"},
    {0, 121, -1, 102, "q = -0.509 floors to -1"},
    {319, 121, -256, 103, "the smallest angle"},
    {0, 119, 0, 102, "q = 0.509"},
    {319, 119, 255, 103, ""},
    {159, 120, 0, 16384, ""},
    {161, 120, 255, 16384, ""},
    {160, 119, 127, 16384, ""},
    {160, 121, -128, 16384, ""},
    {159, 119, 63, 11585, "diagonal neighbour, distance sqrt 2"},
    {161, 119, 191, 11585, ""},
    {161, 121, -192, 11585, ""},
    {159, 121, -64, 11585, ""},
    {160, 120, 0, INT32_MIN, "the centre: atan2(0, 0) and an infinite depth"},
    {170, 120, 255, 1638, "depth 1638.4"},
    {200, 120, 255, 410, "depth 409.6"},
    {224, 120, 255, 256, "distance 64 is one texture length"},
    {40, 0, 63, 97, "on the upper-left diagonal"},
};

class TunnelTablePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TunnelTablePixel, HoldsItsAngleAndDepth) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(tunnel_tables().angle[c.x][c.y], c.angle) << "(" << c.x << "," << c.y << ") " << c.why;
  EXPECT_EQ(tunnel_tables().depth[c.x][c.y], c.depth) << "(" << c.x << "," << c.y << ") " << c.why;
}

INSTANTIATE_TEST_SUITE_P(ListedPixels, TunnelTablePixel, ::testing::ValuesIn(pixel_cases));

TEST(TunnelTables, AngleTakesEveryValueFromMinus256To255AndNoOther) {
  std::set<std::int32_t> seen;
  for (const auto& column : tunnel_tables().angle) seen.insert(column, column + SCREEN_HEIGHT);
  // There are exactly 512 integers from -256 to 255, so this count together with the two end
  // values leaves no gap and no stranger.
  EXPECT_EQ(seen.size(), 512u);
  EXPECT_EQ(*seen.begin(), -256);
  EXPECT_EQ(*seen.rbegin(), 255);
}

TEST(TunnelTables, DepthDependsOnlyOnTheDistanceFromTheCentre) {
  std::map<int, std::int32_t> depth_at_squared_distance;
  std::set<std::int32_t> distinct;
  int at_82 = 0;
  for (int x = 0; x < SCREEN_WIDTH; ++x) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      // The centre holds INT32_MIN, which would fail the range check below.
      if (x == 160 && y == 120) continue;
      const std::int32_t depth = tunnel_tables().depth[x][y];
      ASSERT_GE(depth, 82);
      ASSERT_LE(depth, 16384);
      const int n = (x - 160) * (x - 160) + (y - 120) * (y - 120);
      // emplace keeps an entry that is already there, so the first pixel at each squared distance
      // sets the depth that later ones must match. (170, 120) and (160, 130) share the key 100.
      // The integer key avoids comparing rounded distances.
      const auto [it, fresh] = depth_at_squared_distance.emplace(n, depth);
      ASSERT_EQ(it->second, depth) << "(" << x << "," << y << ")";
      distinct.insert(depth);
      at_82 += depth == 82;
    }
  }
  EXPECT_EQ(distinct.size(), 732u);
  // Depth 82 needs a distance above 16384 / 82.5 = 198.59: five pixels in column 0 and three each
  // in columns 1 and 319.
  EXPECT_EQ(at_82, 11);
}

// The floor of q and the rounding of the depth quotient have a wide margin on
// this screen. Rounding q to double at once rather than at 64 bits first, or an
// atan2 whose last bit differs (C libraries differ there), moves q by about
// 1e-13 at most and the quotient far less, so every build fills the same tables.
TEST(TunnelTables, NoAngleOrDepthLiesNearItsRoundingEdge) {
  double angle_margin = 1;
  double depth_margin = 1;
  for (int x = 0; x < SCREEN_WIDTH; ++x) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      const double q = std::atan2(120.0 - y, 160.0 - x) * 256 / 3.141593;
      // An exact 0 lies on an edge but carries no rounding error, so it is left out.
      if (q != 0) angle_margin = std::min(angle_margin, std::fabs(q - std::nearbyint(q)));
      const int n = (x - 160) * (x - 160) + (y - 120) * (y - 120);
      if (n == 0) continue;
      const double depth = 16384 / static_cast<double>(static_cast<float>(std::sqrt(n)));
      depth_margin = std::min(depth_margin, std::fabs(depth - std::floor(depth) - 0.5));
    }
  }
  EXPECT_GT(angle_margin, 1e-6);
  EXPECT_GT(depth_margin, 1e-6);
}

// Where a fill in parts stops between columns: the edges and the centre column
// (where the depth is INT32_MIN) alone, uneven parts, and one column at a time.
std::vector<int> every_column() {
  std::vector<int> ends;
  for (int x = 0; x <= 320; ++x) ends.push_back(x);
  return ends;
}
const std::vector<int> column_splits[] = {
    {0, 320}, {0, 1, 159, 160, 161, 319, 320}, {0, 7, 200, 320}, every_column()};

class TablesInParts : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(TablesInParts, AreTheTablesFilledAtOnce) {
  const std::vector<int>& ends = GetParam();
  // make_unique zeroes the tables. No depth is 0, so a column that no part filled shows up in the
  // depth comparison.
  auto parts = std::make_unique<Tables>();
  for (std::size_t i = 1; i < ends.size(); ++i) {
    fill_table_columns(parts->angle, parts->depth, 64, ends[i - 1], ends[i]);
  }
  const Tables& whole = tunnel_tables();
  EXPECT_TRUE(std::equal(&whole.angle[0][0], &whole.angle[0][0] + 76800, &parts->angle[0][0]));
  EXPECT_TRUE(std::equal(&whole.depth[0][0], &whole.depth[0][0] + 76800, &parts->depth[0][0]));
}

INSTANTIATE_TEST_SUITE_P(Splits, TablesInParts, ::testing::ValuesIn(column_splits));

TEST(TunnelTables, ScaleWithTheDepthScale) {
  static PixelTable angle;
  static PixelTable depth;
  PRECALCLUTS(angle, depth, 32);
  // The numerator is now 32 * 256 = 8192, halving each finite depth; the infinite one at the
  // centre still ends as INT32_MIN.
  EXPECT_EQ(depth[161][120], 8192);
  EXPECT_EQ(depth[224][120], 128);
  EXPECT_EQ(depth[160][120], INT32_MIN);
  EXPECT_EQ(angle[0][0], 52) << "the angle does not depend on the scale";
}

}  // namespace
