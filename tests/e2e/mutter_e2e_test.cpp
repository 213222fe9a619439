// The real kelpforge-tunnel under GNOME's compositor, mutter, nested on X11 and
// headless, with only the Wayland session's variables set. mutter draws no
// decorations of its own and checks what a client commits more strictly than
// sway: a run must leave it nothing to warn about, from start to exit.
#include <gtest/gtest.h>

#include "mutter_harness.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class WaylandUnderMutter : public ::testing::TestWithParam<MutterBackend> {};

TEST_P(WaylandUnderMutter, ShowsTheExactFrameFullScreenWarnsOfNothingAndEndsWithZeroOnEscape) {
  constexpr int WIDTH = 1000;
  constexpr int HEIGHT = 700;
  MutterCompositor compositor(GetParam(), WIDTH, HEIGHT);
  Demo::Options options;
  for (const auto& [name, value] : compositor.session_environment()) {
    options.environment[name] = value;
  }
  Demo demo(options);
  // Frames are shown only once the window is mapped and focused.
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() >= 3; }))
      << "no frame shown; output: " << demo.output() << "\nmutter: " << compositor.log();
  if (GetParam() == MutterBackend::nested) {
    const auto expected = expected_screen(1500, 1500, WIDTH, HEIGHT);
    std::string first;
    EXPECT_TRUE(wait_until([&] {
      return count_differences(compositor.screenshot(), expected, WIDTH, &first) == 0;
    })) << first;
  }
  compositor.press_key("Escape");
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
  EXPECT_EQ(demo.output(), "") << "nothing printed";
  EXPECT_EQ(joined(compositor.surface_warnings()), "") << "mutter: " << compositor.log();
}

INSTANTIATE_TEST_SUITE_P(Backends, WaylandUnderMutter,
                         ::testing::Values(MutterBackend::nested, MutterBackend::headless),
                         [](const auto& info) {
                           return info.param == MutterBackend::nested ? "Nested" : "Headless";
                         });

}  // namespace
