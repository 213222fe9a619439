/*
 * Checks the tunnel renderer in two ways: listed pixels against texels known in advance, and each
 * available draw path against the reference path. The fixture gives its tests a texture whose
 * texels name themselves and a frame full of a sentinel, so a wrong or missing pixel can be told
 * from a right one. The path tests are made from available_draw_paths, so a path added to that
 * list is tested without a change here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "draw_paths.h"
#include "tunnel.h"

namespace {

constexpr std::uint32_t SENTINEL = 0xDEADBEEFu;

// Each texel holds its own coordinates, so a pixel tells which texel it copied.
struct RendererFixture : ::testing::Test {
  struct Data {
    Texture texture;
    PixelTable angle;
    PixelTable depth;
    FrameBuffer frame;
    FrameBuffer expected;
  };
  // make_unique value-initialises the struct, so whatever SetUp does not fill starts as zeros.
  std::unique_ptr<Data> d = std::make_unique<Data>();

  void SetUp() override {
    for (int u = 0; u < 256; ++u) {
      // The top byte of 1 means that no texel can equal SENTINEL.
      for (int v = 0; v < 256; ++v) d->texture[u][v] = 0x01000000u | u << 8 | v;
    }
    PRECALCLUTS(d->angle, d->depth, 64);
    std::fill_n(d->frame, SCREEN_PIXELS, SENTINEL);
  }
  static std::uint32_t texel(int u, int v) { return 0x01000000u | u << 8 | v; }
};

struct FrameCase {
  std::int32_t angle_shift;
  std::int32_t depth_shift;
  int x;
  int y;
  int u;
  int v;
};

// A shift adds to the unshifted texel modulo 256. The centre pixel copies (0, 0) unshifted; with
// shifts -160 and 300 it copies (96, 44), as -160 + 256 = 96 and 300 - 256 = 44.
const FrameCase frame_cases[] = {
    {0, 0, 0, 0, 52, 82},          {0, 0, 319, 239, 52, 82},     {0, 0, 160, 120, 0, 0},
    {0, 0, 161, 120, 255, 0},      {0, 0, 319, 120, 255, 103},   {0, 0, 319, 121, 0, 103},
    {-160, 300, 160, 120, 96, 44}, {-160, 300, 0, 120, 96, 146}, {-160, 300, 0, 0, 148, 126},
    {160, 96, 319, 121, 160, 199},
};

class RendererPixel : public RendererFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RendererPixel, CopiesTheShiftedTexel) {
  const FrameCase& c = GetParam();
  DRAWTUNNEL(d->frame, d->texture, d->angle, d->depth, c.angle_shift, c.depth_shift);
  EXPECT_EQ(d->frame[c.y * 320 + c.x], texel(c.u, c.v));
}

INSTANTIATE_TEST_SUITE_P(ListedPixels, RendererPixel, ::testing::ValuesIn(frame_cases));

class EveryDrawPath : public RendererFixture, public ::testing::WithParamInterface<DrawPath> {};

TEST_P(EveryDrawPath, OverwritesEveryPixel) {
  GetParam().run(d->frame, d->texture, d->angle, d->depth, 17, 300);
  EXPECT_EQ(std::count(d->frame, d->frame + SCREEN_PIXELS, SENTINEL), 0);
}

TEST_P(EveryDrawPath, DrawsOneColourTextureAsOneColour) {
  std::fill_n(&d->texture[0][0], 65536, 0x00123456u);
  // With one colour everywhere the tables cannot matter, so a differing pixel means a read outside
  // the texture or a pixel left unwritten.
  GetParam().run(d->frame, d->texture, d->angle, d->depth, -160, 412316880);
  EXPECT_EQ(std::count(d->frame, d->frame + SCREEN_PIXELS, 0x00123456u), SCREEN_PIXELS);
}

TEST_P(EveryDrawPath, IgnoresWholeTurnsOfEitherOffset) {
  draw_tunnel_reference(d->expected, d->texture, d->angle, d->depth, 5, 77);
  // 5 - 768 = -763 and 77 + 256000 = 256077 leave 5 and 77 modulo 256, so a path must wrap
  // negative offsets too.
  GetParam().run(d->frame, d->texture, d->angle, d->depth, 5 - 256 * 3, 77 + 256 * 1000);
  EXPECT_TRUE(std::equal(d->frame, d->frame + SCREEN_PIXELS, d->expected));
}

TEST_P(EveryDrawPath, MatchesTheReferenceOnArbitraryTablesAndOffsets) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20261231);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 255, 256, INT32_MAX};
  for (int round = 0; round < 40; ++round) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const bool extreme = random() % 4 == 0;
        // A quarter of the entries sit at the edges of the range, where adding a shift leaves 32
        // bits; a path must then agree with the reference.
        d->angle[x][y] = extreme ? extremes[random() % 8] : any(random);
        d->depth[x][y] = extreme ? extremes[random() % 8] : any(random);
      }
    }
    // The first eight rounds pair opposite extremes, from INT32_MIN with INT32_MAX in round 0 to
    // the reverse in round 7.
    const std::int32_t angle_shift = round < 8 ? extremes[round] : any(random);
    const std::int32_t depth_shift = round < 8 ? extremes[7 - round] : any(random);
    // Refilled each round, so a pixel the path skips cannot pass on an earlier round's value.
    std::fill_n(d->frame, SCREEN_PIXELS, SENTINEL);
    draw_tunnel_reference(d->expected, d->texture, d->angle, d->depth, angle_shift, depth_shift);
    GetParam().run(d->frame, d->texture, d->angle, d->depth, angle_shift, depth_shift);
    ASSERT_TRUE(std::equal(d->frame, d->frame + SCREEN_PIXELS, d->expected))
        << "round " << round << " shifts " << angle_shift << ", " << depth_shift;
  }
}

// The path's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, EveryDrawPath,
                         ::testing::ValuesIn(available_draw_paths().begin(),
                                             available_draw_paths().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrawPaths, DrawTunnelUsesTheLastAvailablePath) {
  EXPECT_STREQ(chosen_draw_path().name, available_draw_paths().back().name);
  EXPECT_STREQ(available_draw_paths().front().name, "reference");
}

}  // namespace
