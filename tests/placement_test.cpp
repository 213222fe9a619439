/*
 * Checks where a 320 x 240 frame lands in windows of many sizes, which pixels the painter writes
 * there, and that the scene draws the same frames as the demo. The fitting cases compare
 * fitted_frame_rect with rectangles worked out by hand; the painting tests then take their
 * rectangle from that function, so a wrong fit shows in the first group and wrong painting in the
 * second. The scene tests draw from state that lasts between calls, so each builds its own scene
 * before it draws.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "demo_frames.h"
#include "frame_placement.h"
#include "scene.h"

namespace {

struct FitCase {
  int window_width;
  int window_height;
  FrameRect expected;
};

class FittedFrame : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedFrame, IsTheLargestWholeFitCentred) {
  const FitCase& c = GetParam();
  const FrameRect r = fitted_frame_rect(c.window_width, c.window_height, 320, 240);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.width, c.expected.width);
  EXPECT_EQ(r.height, c.expected.height);
}

// At 640 x 200 the height is the limit: 200 * 320 / 240 = 266.67 rounds down to 266, and (640 -
// 266) / 2 = 187 centres it. At 1366 x 768 the whole factor is 3, as 768 / 240 = 3.2, so the frame
// is 960 x 720 with (1366 - 960) / 2 = 203 to its left.
INSTANTIATE_TEST_SUITE_P(
    Windows, FittedFrame,
    ::testing::Values(
        // A settings dialog's preview: the height runs out first, 149.33 wide rounds down.
        FitCase{152, 112, {1, 0, 149, 112}},
        FitCase{200, 150, {0, 0, 200, 150}},  // exactly the frame's aspect
        FitCase{1, 1, {0, 0, 1, 1}},          // never smaller than one pixel
        FitCase{319, 240, {0, 0, 319, 239}},  // one pixel short shrinks, never crops
        FitCase{640, 200, {187, 0, 266, 200}}, FitCase{320, 240, {0, 0, 320, 240}},
        // Where the frame fits: the demo's whole factor, centred.
        FitCase{1366, 768, {203, 24, 960, 720}}, FitCase{1920, 1080, {320, 60, 1280, 960}}));

// Each frame pixel holds its own coordinates, so a window pixel tells which one it took.
std::vector<std::uint32_t> numbered_frame(int width, int height) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // x stays below 4096, so it never reaches y's bits, and the top byte of 1 keeps even pixel (0,
    // 0) apart from the black border's 0.
    for (int x = 0; x < width; ++x) frame[y * width + x] = 0x01000000u | y << 12 | x;
  }
  return frame;
}

TEST(PaintPlacedFrame, WritesEveryPixelWithTheNearestFramePixelOrBlack) {
  constexpr std::uint32_t SENTINEL = 0xDEADBEEFu;
  const auto frame = numbered_frame(320, 240);
  // Shrunk, and scaled up by 3, 1, 2, 4 and 9.
  for (const auto& [width, height] : {std::pair{152, 112},
                                      {1366, 768},
                                      {1, 1},
                                      {320, 240},
                                      {641, 481},
                                      {1920, 1080},
                                      {3000, 2200}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const int stride = width + 3;  // rows with a gap, which must stay untouched
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(stride) * height, SENTINEL);
    const FrameRect r = fitted_frame_rect(width, height, 320, 240);
    paint_placed_frame(frame.data(), 320, 240, r, picture.data(), width, height, stride);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < stride; ++x) {
        std::uint32_t expected = SENTINEL;
        if (x < width) {
          const bool inside =
              x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
          // The division by r.height must cut down to a whole row before the multiplication by
          // 320. In the 152 x 112 window, x = 75 takes column (75 - 1) * 320 / 149 = 158.
          expected = inside
                         ? frame[(y - r.top) * 240 / r.height * 320 + (x - r.left) * 320 / r.width]
                         : 0u;
        }
        // Mismatches are counted so that a broken painter gives one failure per size, not one per
        // pixel.
        wrong += picture[static_cast<std::size_t>(y) * stride + x] != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PaintPlacedFrame, AWholeFactorRepeatsEveryFramePixelExactly) {
  const auto frame = numbered_frame(320, 240);
  std::vector<std::uint32_t> picture(1366 * 768);
  const FrameRect r = fitted_frame_rect(1366, 768, 320, 240);
  paint_placed_frame(frame.data(), 320, 240, r, picture.data(), 1366, 768, 1366);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
          // Frame pixel (1, 0) must fill window columns 206 to 208 in rows 24 to 26.
          ASSERT_EQ(picture[(r.top + 3 * y + dy) * 1366 + r.left + 3 * x + dx], frame[y * 320 + x]);
        }
      }
    }
  }
}

TEST(Scene, DrawsTheDemosFrameAtAClockReading) {
  build_scene(7);
  // The demo must get the same number as build_scene, since the two are compared pixel by pixel.
  DemoFrames demo(7);
  for (const std::uint32_t clock_ms : {0u, 1500u, 86400012u, 4294967295u}) {
    const FrameBuffer& frame = draw_scene(clock_ms);
    EXPECT_TRUE(std::equal(frame, frame + SCREEN_PIXELS, demo.at(clock_ms)))
        << "at " << clock_ms << " ms";
  }
}

TEST(Scene, BuiltInPartsDrawsTheFramesOfTheSceneBuiltAtOnce) {
  build_scene(9);  // another scene first, which the parts must overwrite whole
  begin_scene(7);
  // Starts at 1 because the call that returns true ends the loop without being counted there.
  int parts = 1;
  while (!build_scene_part()) ++parts;
  EXPECT_GT(parts, 2) << "the texture and the tables each in more than one part";
  EXPECT_TRUE(build_scene_part()) << "a built scene stays built";
  DemoFrames demo(7);
  for (const std::uint32_t clock_ms : {0u, 1500u, 86400012u, 4294967295u}) {
    const FrameBuffer& frame = draw_scene(clock_ms);
    EXPECT_TRUE(std::equal(frame, frame + SCREEN_PIXELS, demo.at(clock_ms)))
        << "at " << clock_ms << " ms";
  }
}

}  // namespace
