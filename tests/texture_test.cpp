/*
 * Checks the 256 by 256 texture from its parts up to the whole. A seed starts the random
 * generator, its draws place the feature points, and each texel is coloured by the distance from
 * its sample position to the nearest point. The generator is shared state, so tests that need the
 * points of a build seed it again and repeat the draws. A build in parts must begin with the seed,
 * then measure, then colour, and has to match the build made in one call.
 */
#include "texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "extended.h"
#include "random15.h"

namespace {

// Texels are 0x00RRGGBB, and the shift binds tighter than the mask: 0x379BFF gives 0x37, which is
// 55.
std::uint32_t red(std::uint32_t texel) {
  return texel >> 16 & 0xff;
}
std::uint32_t green(std::uint32_t texel) {
  return texel >> 8 & 0xff;
}
std::uint32_t blue(std::uint32_t texel) {
  return texel & 0xff;
}

TEST(RampColour, RoundsEachChannelToNearestEven) {
  EXPECT_EQ(ramp_colour(0.0f), 0x000000u);
  EXPECT_EQ(ramp_colour(1.0f), 0x379BFFu);
  // The halves round to 28, 78 and 128, which are 0x1C, 0x4E and 0x80. Rounding halves up would
  // differ only in green and red if their even neighbour lay below, so the even rule itself is
  // pinned by the seed readings further down.
  EXPECT_EQ(ramp_colour(0.5f), 0x1C4E80u) << "27.5, 77.5 and 127.5 go to the even neighbour";
}

TEST(Dist, FindsTheNearestPoint) {
  const float xs[] = {3, 10};
  const float ys[] = {4, 0};
  // The points are (3, 4) and (10, 0), paired by index; the first is 5 away and the second 10.
  EXPECT_EQ(DIST(0, 0, xs, ys), 5.0f);
  EXPECT_EQ(DIST(10, 0, xs, ys), 0.0f);
}

TEST(Dist, WithNoPointsIsFarAway) {
  const float ys[] = {1};
  EXPECT_EQ(DIST(0, 0, std::span<const float>{}, ys), 1e16f);
  EXPECT_EQ(static_cast<double>(1e16f), 10000000272564224.0);
}

TEST(Dist, ReadsOnlyAsManyYsAsThereAreXs) {
  const float xs[] = {3};
  const float ys[] = {4, 0};  // the second y belongs to no point
  EXPECT_EQ(DIST(3, 0, xs, ys), 4.0f);
}

struct SeedCase {
  std::uint32_t clock_ms;
  std::uint32_t seed;
};

class TextureSeed : public ::testing::TestWithParam<SeedCase> {};

// 500 ms is 0.5 s and goes to 0, 1500 ms goes to 2, and 2500 ms also goes to 2. The largest
// reading, 4294967295 ms, gives 4294967.
TEST_P(TextureSeed, IsWholeSecondsRoundedToEven) {
  EXPECT_EQ(texture_seed(GetParam().clock_ms), GetParam().seed) << GetParam().clock_ms;
}

INSTANTIATE_TEST_SUITE_P(Readings, TextureSeed,
                         ::testing::Values(SeedCase{0, 0}, SeedCase{499, 0}, SeedCase{500, 0},
                                           SeedCase{1500, 2}, SeedCase{2500, 2}, SeedCase{2600, 3},
                                           SeedCase{3500, 4}, SeedCase{4500, 4},
                                           SeedCase{4294967295u, 4294967}));

TEST(FeaturePoints, AreDrawnXThenYAcrossTheWholeField) {
  FeatureCoordinates xs{};
  FeatureCoordinates ys{};
  seed_random15(7);
  scatter_feature_points(xs, ys);
  // The same seed replays the same draws, so the loop can recompute each point. Taking y before x,
  // or all xs first, would pair the draws differently.
  seed_random15(7);
  for (int i = 0; i < FEATURE_POINTS; ++i) {
    const std::int32_t x_draw = next_random15();
    const std::int32_t y_draw = next_random15();
    EXPECT_EQ(xs[i], extended_scaled_draw(x_draw, 320)) << i;
    EXPECT_EQ(ys[i], extended_scaled_draw(y_draw, 240)) << i;
    EXPECT_TRUE(xs[i] >= 0 && xs[i] <= 320 && ys[i] >= 0 && ys[i] <= 240) << i;
  }
}

// A texture of its own per test: the build writes 256 KiB.
struct TextureFixture {
  // Texture is an array type, which make_unique cannot create with its size fixed, so a struct
  // wraps it.
  struct Holder {
    Texture texture;
  };
  std::unique_ptr<Holder> holder = std::make_unique<Holder>();
  Texture& operator*() { return holder->texture; }
};

class TextureFromSeed : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  // Each test gets a new fixture object, so the texture is built afresh for each test and seed.
  void SetUp() override { build_texture(GetParam(), *texture_); }
  TextureFixture texture_;
};

TEST_P(TextureFromSeed, IsMirroredAboutIndex128OnBothAxes) {
  const Texture& t = *texture_;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      // Index 1 pairs with 255, and 128 with itself. The remainder sends index 0 back to 0 instead
      // of to 256, past the end.
      ASSERT_EQ(t[u][v], t[(256 - u) % 256][v]) << u << "," << v;
      ASSERT_EQ(t[u][v], t[u][(256 - v) % 256]) << u << "," << v;
    }
  }
}

TEST_P(TextureFromSeed, RampsFromBlackToLightBlueWithinTheChannelLimits) {
  const Texture& t = *texture_;
  bool has_black = false;
  bool has_brightest = false;
  for (const auto& column : t) {
    for (std::uint32_t texel : column) {
      ASSERT_EQ(texel >> 24, 0u);
      // The limits are the channels of 0x379BFF: 55 and 155. Blue's limit is 255, which a byte
      // cannot exceed.
      ASSERT_LE(red(texel), 55u);
      ASSERT_LE(green(texel), 155u);
      has_black |= texel == 0;
      has_brightest |= texel == 0x379BFFu;
    }
  }
  EXPECT_TRUE(has_black) << "the nearest texels are black";
  EXPECT_TRUE(has_brightest) << "the farthest texels are 0x379BFF";
}

TEST_P(TextureFromSeed, NeverDarkensAsTheDistanceGrows) {
  FeatureCoordinates xs{};
  FeatureCoordinates ys{};
  // Repeats the draws of the build in SetUp to recover its feature points, which the texture does
  // not store.
  seed_random15(GetParam());
  scatter_feature_points(xs, ys);
  struct Sample {
    float distance;
    std::uint32_t texel;
  };
  std::vector<Sample> samples;
  // Indices 0 to 128 hold every distinct texel; the others are mirror images.
  for (int u = 0; u <= 128; ++u) {
    for (int v = 0; v <= 128; ++v) {
      // Texel (u, v) samples position (128 - u, 128 - v), so texel (128, 128) samples the origin
      // and texel (0, 0) samples (128, 128).
      const float distance = DIST(static_cast<float>(128 - u), static_cast<float>(128 - v), xs, ys);
      samples.push_back({distance, (*texture_)[u][v]});
    }
  }
  // Once sorted, comparing neighbours is enough to order all samples. Ties come in no fixed order,
  // so equal distances must also give equal texels.
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.distance < b.distance; });
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const std::uint32_t before = samples[i - 1].texel;
    const std::uint32_t after = samples[i].texel;
    ASSERT_LE(red(before), red(after)) << i;
    ASSERT_LE(green(before), green(after)) << i;
    ASSERT_LE(blue(before), blue(after)) << i;
  }
}

TEST_P(TextureFromSeed, IsTheSameForTheSameSeed) {
  TextureFixture again;
  build_texture(GetParam(), *again);
  EXPECT_TRUE(std::equal(&(*texture_)[0][0], &(*texture_)[0][0] + 65536, &(*again)[0][0]));
  TextureFixture other;
  build_texture(GetParam() + 1, *other);
  EXPECT_FALSE(std::equal(&(*texture_)[0][0], &(*texture_)[0][0] + 65536, &(*other)[0][0]));
}

// 4294967 is the largest seed that a 32-bit millisecond clock can give.
INSTANTIATE_TEST_SUITE_P(Seeds, TextureFromSeed, ::testing::Values(0u, 1u, 2u, 1500u, 4294967u));

// Where a build in parts stops between lines: the ends of each part, 0 to 256.
// The mirror lines (0, 128) and the ends alone in parts of their own, uneven
// parts, and one line at a time.
std::vector<int> every_line() {
  std::vector<int> ends;
  for (int y = 0; y <= 256; ++y) ends.push_back(y);
  return ends;
}
const std::vector<int> line_splits[] = {
    {0, 256}, {0, 1, 128, 129, 255, 256}, {0, 3, 100, 256}, every_line()};

class TextureInParts : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(TextureInParts, IsTheTextureBuiltAtOnce) {
  const std::vector<int>& ends = GetParam();
  for (const std::uint32_t seed : {0u, 1500u}) {
    TextureFixture whole;
    build_texture(seed, *whole);
    TextureFixture parts;
    // No measurements pass through the arguments, so they are kept between calls. Finish one build
    // in parts before beginning another.
    begin_texture(seed);
    for (std::size_t i = 1; i < ends.size(); ++i) measure_texture_lines(ends[i - 1], ends[i]);
    // Colouring starts only after all 256 lines are measured.
    for (std::size_t i = 1; i < ends.size(); ++i)
      colour_texture_lines(ends[i - 1], ends[i], *parts);
    EXPECT_TRUE(std::equal(&(*whole)[0][0], &(*whole)[0][0] + 65536, &(*parts)[0][0]))
        << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Splits, TextureInParts, ::testing::ValuesIn(line_splits));

TEST(TextureFromPoints, IsBlackExactlyWhereAPointSitsOnASample) {
  FeatureCoordinates xs{};
  FeatureCoordinates ys{};
  xs[0] = 0;  // on sample position (0, 0), which only texel (128, 128) samples
  ys[0] = 0;
  for (int i = 1; i < FEATURE_POINTS; ++i) {
    // Sample positions are whole numbers and these coordinates end in .5, starting at (201.5,
    // 151.5), so no distance to them is 0.
    xs[i] = 200.5f + i;  // off the sampled square, never on a sample position
    ys[i] = 150.5f + i;
  }
  TextureFixture texture;
  shade_texture(xs, ys, *texture);
  int black = 0;
  for (const auto& column : *texture)
    black += static_cast<int>(std::count(column, column + 256, 0u));
  EXPECT_EQ((*texture)[128][128], 0u);
  // The texels beside (128, 128) are only 1 away from the point, and even they must not round to
  // black.
  EXPECT_EQ(black, 1);
}

}  // namespace
