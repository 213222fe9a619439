// The real kelpforge-tunnel under a real Wayland compositor (headless sway),
// driven by real key events, with only the Wayland session's variables set: the
// demo has to pick Wayland by itself.
#include <gtest/gtest.h>

#include <thread>

#include "inactive_check.h"
#include "renderer_choices.h"
#include "wayland_harness.h"

namespace {

struct OutputSize {
  int width;
  int height;
};

std::ostream& operator<<(std::ostream& out, const OutputSize& size) {
  return out << size.width << "x" << size.height;
}

Demo::Options in_session(const WaylandCompositor& compositor, Demo::Options options) {
  for (const auto& [name, value] : compositor.session_environment()) {
    options.environment[name] = value;
  }
  return options;
}

// A compositor of its own with a keyboard attached (the compositor hands out
// the focus only then), and the demo started in it.
class WaylandRun {
 public:
  explicit WaylandRun(OutputSize size = {640, 480}, Demo::Options options = {}, int refresh_hz = 0)
      : compositor(size.width, size.height, refresh_hz),
        log_at_start(compositor.log().size()),
        demo((compositor.attach_keyboard(), in_session(compositor, options))) {}

  // Waits for `frames` more frames shown after now and for the window to be in
  // the compositor's tree.
  bool settle(std::uint64_t frames = 3) {
    const std::uint64_t start = demo.observed().presents;
    return wait_until([&] { return demo.observed().presents >= start + frames; }) &&
           wait_until([&] { return compositor.has_window_of(demo.pid()); });
  }

  std::size_t differences_from(std::uint64_t start_ms, std::uint64_t frame_ms, std::string* first) {
    const int width = compositor.width();
    const int height = compositor.height();
    return count_differences(compositor.screenshot(),
                             expected_screen(start_ms, frame_ms, width, height), width, first);
  }

  WaylandCompositor compositor;
  std::size_t log_at_start;  // how much sway had logged before the demo started
  Demo demo;
};

class OnWaylandOutputOfSize : public ::testing::TestWithParam<OutputSize> {};

TEST_P(OnWaylandOutputOfSize, FillsItWithTheExactFrameScaledAndCentred) {
  WaylandRun run(GetParam());
  ASSERT_TRUE(run.settle()) << "no frame shown; output: " << run.demo.output()
                            << "\nsway: " << run.compositor.log();
  EXPECT_TRUE(run.compositor.focuses_window_of(run.demo.pid()));
  std::string first;
  EXPECT_EQ(run.differences_from(1500, 1500, &first), 0u) << first;
  // The animation still follows the clock.
  run.demo.observed().clock_ms = 9425;
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.differences_from(1500, 9425, &first), 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OnWaylandOutputOfSize,
                         ::testing::Values(OutputSize{640, 480}, OutputSize{1000, 700}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Every renderer the demo may end up on shows the very same frame, full screen,
// border included.
class WithWaylandRenderer : public ::testing::TestWithParam<RendererChoice> {};

TEST_P(WithWaylandRenderer, ShowsTheSameExactFrame) {
  WaylandRun run({1000, 700},
                 Demo::Options{.environment = {{GetParam().variable, GetParam().value}}});
  ASSERT_TRUE(run.settle()) << "no frame shown; output: " << run.demo.output()
                            << "\nsway: " << run.compositor.log();
  std::string first;
  EXPECT_EQ(run.differences_from(1500, 1500, &first), 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Renderers, WithWaylandRenderer, ::testing::ValuesIn(RENDERER_CHOICES),
                         renderer_choice_name);

TEST(WaylandExit, EscapeEndsWithZero) {
  WaylandRun run;
  ASSERT_TRUE(run.settle()) << run.demo.output();
  run.compositor.type_keys({"Escape"});
  EXPECT_EQ(run.demo.wait_for_exit(5s), 0) << run.demo.output();
  EXPECT_EQ(run.demo.output(), "") << "nothing printed";
  // sway logs only its errors: none about the demo, from its start to its end.
  EXPECT_TRUE(wait_until([&] { return !run.compositor.has_window_of(run.demo.pid()); }));
  EXPECT_EQ(run.compositor.log().substr(run.log_at_start), "");
}

TEST(WaylandExit, CloseRequestEndsWithZero) {
  WaylandRun run;
  ASSERT_TRUE(run.settle()) << run.demo.output();
  run.compositor.request_close(run.demo.pid());
  EXPECT_EQ(run.demo.wait_for_exit(5s), 0) << run.demo.output();
}

TEST(WaylandExit, OtherKeysDoNothing) {
  WaylandRun run;
  ASSERT_TRUE(run.settle()) << run.demo.output();
  run.compositor.type_keys({"space", "Return", "q", "F4", "Left"});
  ASSERT_TRUE(run.settle(10)) << "frames should go on after the keys";
  EXPECT_TRUE(run.demo.running());
  EXPECT_EQ(run.demo.output(), "");
}

// The window exists (black) before the first update, so that the compositor
// maps and focuses it; nothing of the demo's is shown before that update.
TEST(WaylandExit, EscapeDuringStartUpEndsBeforeAnyFrameIsShown) {
  WaylandCompositor compositor(640, 480);
  // Held at its first clock read the demo reads no events, so the keyboard that
  // types Escape must be there before it starts.
  compositor.attach_keyboard_typing_later({"Escape"}, 3s);
  Demo demo(in_session(compositor, Demo::Options{.hold_start = true, .environment = {}}));
  ASSERT_TRUE(wait_until([&] { return demo.observed().holding.load() != 0; }));
  ASSERT_TRUE(wait_until([&] { return compositor.focuses_window_of(demo.pid()); }))
      << "the window never appeared or got the focus";
  ASSERT_FALSE(compositor.keyboard_gone()) << "Escape came before the window had the focus";
  ASSERT_TRUE(wait_until([&] { return compositor.keyboard_gone(); }));
  demo.observed().hold_start = 0;
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
  EXPECT_EQ(demo.observed().presents.load(), 0u);
}

TEST(WaylandActivation, ShowsNothingWhileAnotherClientHasTheFocusYetKeepsLooping) {
  WaylandRun run;
  ASSERT_TRUE(run.settle()) << run.demo.output();
  // Another full-screen client, started as a user would, takes the focus.
  Demo other(in_session(run.compositor, Demo::Options{}));
  ASSERT_TRUE(wait_until([&] { return other.observed().presents.load() > 0; }));
  run.compositor.focus_window_of(other.pid());
  ASSERT_TRUE(wait_until([&] { return run.compositor.focuses_window_of(other.pid()); }));
  expect_inactive_yet_looping(run.demo.observed());

  run.compositor.focus_window_of(run.demo.pid());
  EXPECT_TRUE(run.settle()) << "frames should be shown again once focused";
  std::string first;
  EXPECT_EQ(run.differences_from(1500, 1500, &first), 0u) << first;
}

// The loop is unpaced unless the user asks: SDL_RENDER_VSYNC=1 in the
// environment wins over the kit's own setting, and each frame then waits for
// the compositor's go-ahead, which sway gives once per refresh of the output.
TEST(WaylandPacing, VsyncFromTheEnvironmentShowsNoMoreFramesThanTheOutputRefreshes) {
  WaylandRun run({640, 480}, Demo::Options{.environment = {{"SDL_RENDER_VSYNC", "1"}}}, 30);
  ASSERT_TRUE(run.settle()) << run.demo.output();
  const double refresh_hz = static_cast<double>(run.compositor.refresh_mhz()) / 1000;
  ASSERT_GT(refresh_hz, 0) << "sway reports no refresh rate";
  const std::uint64_t before = run.demo.observed().presents;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const std::uint64_t frames = run.demo.observed().presents - before;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Two frames of slack: one may already have been let go at the start, and
  // the span's two ends fall between refreshes.
  EXPECT_LE(static_cast<double>(frames), elapsed.count() * refresh_hz * 1.02 + 2)
      << frames << " frames in " << elapsed.count() << " s at " << refresh_hz << " Hz";
  EXPECT_GE(frames, 1u);
}

// SDL reports the broken connection as a quit request; it must not pass for one.
TEST(WaylandCompositorGoesAway, TheDemoEndsAtOnceWithOne) {
  WaylandRun run;
  ASSERT_TRUE(run.settle(10)) << run.demo.output();
  run.compositor.kill_now();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.demo.wait_for_exit(3s), 1)
      << "-1: still running; 0: taken for a quit request; -2: ended by a signal";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(run.demo.output(), "") << "nothing printed";
}

}  // namespace
