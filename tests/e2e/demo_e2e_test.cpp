// The real kelpforge-tunnel in a real X server, driven by real input.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "harness.h"
#include "inactive_check.h"
#include "renderer_choices.h"

namespace {

constexpr const char* TITLE = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

struct ScreenSize {
  int width;
  int height;
};

std::ostream& operator<<(std::ostream& out, const ScreenSize& size) {
  return out << size.width << "x" << size.height;
}

// A running demo on a screen of its own, its window mapped and a frame shown.
class RunningDemo {
 public:
  explicit RunningDemo(ScreenSize size = {640, 480}, std::uint64_t clock_ms = 1500)
      : server(size.width, size.height),
        demo(Demo::Options{.clock_ms = clock_ms, .environment = {{"DISPLAY", server.name()}}}) {}

  // Waits for `frames` more frames presented after now, then finds the window
  // (SDL may replace its first window while it picks a renderer).
  bool settle(std::uint64_t frames = 3) {
    const std::uint64_t start = demo.observed().presents;
    if (!wait_until([&] { return demo.observed().presents >= start + frames; })) return false;
    return wait_until([&] { return (window = server.find_window(TITLE)) != 0; });
  }

  std::size_t differences_from(std::uint64_t start_ms, std::uint64_t frame_ms, std::string* first) {
    return count_differences(server.screenshot(),
                             expected_screen(start_ms, frame_ms, server.width(), server.height()),
                             server.width(), first);
  }

  XServer server;
  Demo demo;
  Window window = 0;
};

class OnScreenOfSize : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(OnScreenOfSize, CoversTheScreenAndShowsTheExactFrameScaledAndCentred) {
  RunningDemo run(GetParam());
  ASSERT_TRUE(run.settle()) << "no frame shown; output: " << run.demo.output();
  const std::array<int, 4> screen{0, 0, GetParam().width, GetParam().height};
  EXPECT_EQ(run.server.geometry_on_screen(run.window), screen);
  std::string first;
  EXPECT_EQ(run.differences_from(1500, 1500, &first), 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Screens, OnScreenOfSize,
                         // Smaller than the frame, its middle shows, unscaled.
                         ::testing::Values(ScreenSize{301, 187}, ScreenSize{320, 240},
                                           ScreenSize{640, 480}, ScreenSize{1000, 700}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Every renderer the demo may end up on shows the very same frame, full screen,
// border included.
class WithRenderer : public ::testing::TestWithParam<RendererChoice> {};

TEST_P(WithRenderer, ShowsTheSameExactFrame) {
  XServer server(1000, 700);
  Demo demo(Demo::Options{
      .environment = {{"DISPLAY", server.name()}, {GetParam().variable, GetParam().value}}});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents >= 3; }))
      << "no frame shown; output: " << demo.output();
  std::string first;
  EXPECT_EQ(count_differences(server.screenshot(),
                              expected_screen(1500, 1500, server.width(), server.height()),
                              server.width(), &first),
            0u)
      << first;
}

INSTANTIATE_TEST_SUITE_P(Renderers, WithRenderer, ::testing::ValuesIn(RENDERER_CHOICES),
                         renderer_choice_name);

// Xvfb's OpenGL is Mesa's software rasteriser, so by default the kit scales the
// frame itself and sends it through the window's surface; asked to, or where
// the user names a renderer or the display's pacing, SDL's renderer does.
struct ScalingChoice {
  const char* name;
  std::map<std::string, std::string> environment;
  bool by_the_kit;
};

std::ostream& operator<<(std::ostream& out, const ScalingChoice& c) {
  return out << c.name;
}

class ScaledOnSoftwareOpenGL : public ::testing::TestWithParam<ScalingChoice> {};

TEST_P(ScaledOnSoftwareOpenGL, ByTheKitUnlessToldOtherwise) {
  XServer server(1000, 700);
  auto environment = GetParam().environment;
  environment["DISPLAY"] = server.name();
  Demo demo(Demo::Options{.environment = environment});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents >= 3; })) << demo.output();
  // Counted once the demo has ended, when neither count can move between the
  // two readings.
  server.press_key("Escape");
  ASSERT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
  const std::uint64_t by_the_kit = demo.observed().surface_updates;
  if (GetParam().by_the_kit) {
    EXPECT_EQ(by_the_kit, demo.observed().presents.load());
  } else {
    EXPECT_EQ(by_the_kit, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ScaledOnSoftwareOpenGL,
    ::testing::Values(
        ScalingChoice{"ByDefault", {}, true},
        ScalingChoice{"AskedForTheKit", {{"KELPFORGE_SCALING", "kit"}}, true},
        ScalingChoice{"AskedForTheRenderer", {{"KELPFORGE_SCALING", "renderer"}}, false},
        ScalingChoice{"RendererNamed", {{"SDL_RENDER_DRIVER", "opengles2"}}, false},
        ScalingChoice{"PacedToTheDisplay", {{"SDL_RENDER_VSYNC", "1"}}, false},
        ScalingChoice{"SoftwareRendererAskedForTheKit",
                      {{"SDL_RENDER_DRIVER", "software"}, {"KELPFORGE_SCALING", "kit"}},
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Window, CoversTheScreenUnderAWindowManagerToo) {
  XServer server(800, 600);
  ASSERT_TRUE(server.start_window_manager()) << "openbox did not start";
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()}}});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > 3; })) << demo.output();
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = server.find_window(TITLE)) != 0; }));
  // The window manager may take a moment to make the window fullscreen.
  const std::array<int, 4> screen{0, 0, 800, 600};
  EXPECT_TRUE(wait_until([&] { return server.geometry_on_screen(window) == screen; }, 5s));
  const std::uint64_t shown = demo.observed().presents;
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > shown + 3; }));
  std::string first;
  EXPECT_EQ(
      count_differences(server.screenshot(), expected_screen(1500, 1500, 800, 600), 800, &first),
      0u)
      << first;
  server.request_close(window);
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
}

// A session's autostart or a kiosk launches the demo while the window manager is
// itself still starting, and may drop the window's first map request. The demo
// must never hang: openbox always acts on a repeated request, so frames come.
class StartedAlongsideAWindowManager : public ::testing::TestWithParam<int> {};

TEST_P(StartedAlongsideAWindowManager, ShowsFramesWithinFiveSeconds) {
  XServer server(640, 480);
  server.launch_window_manager();
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()}}});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > 0; }, 5s))
      << (demo.running() ? "no frame, still running" : "ended without a frame") << ": "
      << demo.output();
  server.press_key("Escape");
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
}

// Delays from 0 to 95 ms after the window manager's launch: the window where a
// hang was seen.
INSTANTIATE_TEST_SUITE_P(Delays, StartedAlongsideAWindowManager, ::testing::Range(0, 100, 5),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST(Window, ThatNeverAppearsEndsTheDemoWith255WithinFiveSeconds) {
  XServer server(640, 480);
  server.swallow_map_requests();
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()}}});
  // Its five seconds run from its map request, which a loaded machine delays.
  EXPECT_EQ(demo.wait_for_exit(30s), 255);
  EXPECT_EQ(demo.observed().presents.load(), 0u);
  EXPECT_EQ(demo.output(), "");
}

TEST(Window, BearsTheTitle) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.server.title_of(run.window), TITLE);
}

TEST(Window, HidesTheMouseCursorOverIt) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  EXPECT_TRUE(run.server.cursor_hidden());
  run.server.press_key("Escape");
  ASSERT_EQ(run.demo.wait_for_exit(5s), 0);
  EXPECT_FALSE(run.server.cursor_hidden()) << "the root window's cursor shows again";
}

TEST(Window, HoldsOffTheScreenSaverWhileRunning) {
  RunningDemo run;
  run.server.set_screen_saver_timeout(1);
  ASSERT_TRUE(run.settle());
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(run.server.screen_saver_on()) << "the screen saver started over the demo";
  run.server.press_key("Escape");
  ASSERT_EQ(run.demo.wait_for_exit(5s), 0);
  EXPECT_TRUE(wait_until([&] { return run.server.screen_saver_on(); }, 5s))
      << "the screen saver should work again once the demo has ended";
}

class AtClockReading : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(AtClockReading, ShowsThatReadingsFrame) {
  RunningDemo run({640, 480}, GetParam());
  ASSERT_TRUE(run.settle()) << run.demo.output();
  std::string first;
  EXPECT_EQ(run.differences_from(GetParam(), GetParam(), &first), 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Readings, AtClockReading,
                         ::testing::Values(0u, 1500u, 9425u, 86400012u, 2147483648u, 4294967295u));

TEST(Animation, FollowsTheClockNotTheFrameRate) {
  RunningDemo run({640, 480}, 20000);
  ASSERT_TRUE(run.settle());
  const auto first_screen = run.server.screenshot();
  std::string first;
  EXPECT_EQ(run.differences_from(20000, 20000, &first), 0u) << first;
  // Many frames at one reading all show the same picture.
  ASSERT_TRUE(run.settle(50));
  EXPECT_EQ(run.server.screenshot(), first_screen);

  run.demo.observed().clock_ms = 21000;
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.differences_from(20000, 21000, &first), 0u) << first;
  EXPECT_NE(run.server.screenshot(), first_screen);
}

TEST(Animation, WrapsWithTheClockToTheFrameOfZero) {
  RunningDemo run({320, 240}, 4294967295u);
  ASSERT_TRUE(run.settle());
  run.demo.observed().clock_ms = 4294967296u;  // the 32-bit count reads 0
  ASSERT_TRUE(run.settle());
  std::string first;
  EXPECT_EQ(run.differences_from(4294967295u, 0, &first), 0u) << first;
}

TEST(Exit, EscapeEndsWithZero) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  run.server.press_key("Escape");
  EXPECT_EQ(run.demo.wait_for_exit(5s), 0) << run.demo.output();
  EXPECT_EQ(run.demo.output(), "") << "nothing printed, no sanitizer report";
}

TEST(Exit, CloseRequestEndsWithZero) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  run.server.request_close(run.window);
  EXPECT_EQ(run.demo.wait_for_exit(5s), 0) << run.demo.output();
}

TEST(Exit, TerminationSignalEndsWithZeroLikeACloseRequest) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  run.demo.send_signal(SIGTERM);
  EXPECT_EQ(run.demo.wait_for_exit(5s), 0) << run.demo.output();
}

TEST(Exit, OtherKeysDoNothing) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  for (const char* key : {"space", "Return", "q", "F4", "Left"}) run.server.press_key(key);
  ASSERT_TRUE(run.settle(10));
  EXPECT_TRUE(run.demo.running());
  EXPECT_EQ(run.demo.output(), "");
}

TEST(Exit, EscapeWaitingAtTheFirstUpdateEndsBeforeAnyFrameIsShown) {
  XServer server(640, 480);
  Demo demo(Demo::Options{.hold_start = true, .environment = {{"DISPLAY", server.name()}}});
  // Held at its first clock read: the display is open, the texture not built.
  ASSERT_TRUE(wait_until([&] { return demo.observed().holding.load() != 0; }));
  ASSERT_NE(server.find_window(TITLE), 0u);
  server.press_key("Escape");
  demo.observed().hold_start = 0;
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
  EXPECT_EQ(demo.observed().presents.load(), 0u);
}

struct NoDisplayCase {
  const char* name;
  std::map<std::string, std::string> environment;
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) {
  return out << c.name;
}

class WithoutADisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WithoutADisplay, EndsAtOnceWith255AndPrintsNothing) {
  Demo demo(Demo::Options{.environment = GetParam().environment, .preload = false});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(demo.wait_for_exit(5s), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(demo.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, WithoutADisplay,
    ::testing::Values(NoDisplayCase{"NoDisplayAtAll", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
                      NoDisplayCase{"DisplayNamesNoServer",
                                    {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Activation, ShowsNothingWhileAnotherWindowHasTheFocusYetKeepsLooping) {
  RunningDemo run;
  ASSERT_TRUE(run.settle());
  run.server.steal_focus();
  expect_inactive_yet_looping(run.demo.observed());

  run.server.give_focus(run.window);
  EXPECT_TRUE(run.settle()) << "frames should be shown again once focused";
}

}  // namespace
