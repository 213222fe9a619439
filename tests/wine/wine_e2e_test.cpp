// The Windows build's kelpforge-tunnel.exe under wine, each run on a private
// Xvfb with openbox, as a Windows user meets it: a window over the whole screen
// showing exactly the frame of one clock reading, ended by Escape or a close
// request, deaf to other keys, no cursor over it, nothing shown while another
// window is active, the session's screen saver setting left alone, even by a
// killed demo; and, with no X
// server, status 255 (-1) and not a word.
//
// The exe takes no options, so nothing freezes its clock: wine's GetTickCount
// follows CLOCK_MONOTONIC_RAW, which is read before the launch and after the
// screenshot, and the frame is looked for among the readings in between.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation.h"
#include "harness.h"  // after GoogleTest: Xlib's None macro breaks it
#include "wine_program.h"
#include "x_requests.h"

namespace {

const std::string EXE = WINDOWS_BUILD + "/kelpforge-tunnel.exe";
constexpr char TITLE[] = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

// The demo started under wine64 (see WineProgram).
class WineDemo : public WineProgram {
 public:
  explicit WineDemo(const XServer* server) : WineProgram(server, EXE) {}
};

class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info = {};
    ASSERT_EQ(stat(EXE.c_str(), &info), 0)
        << EXE << " is missing: build the Windows version first (make windows)";
  }
};

// Starts openbox on the server and the demo on it, and waits for its window.
// The exe started under openbox on `server`, and its window once it is there (0
// if none appears).
struct StartedDemo {
  std::unique_ptr<WineDemo> demo;
  Window window = 0;
};

StartedDemo start_demo(XServer& server) {
  StartedDemo started;
  if (!server.start_window_manager()) return started;
  started.demo = std::make_unique<WineDemo>(&server);
  wait_until([&] { return (started.window = server.find_window(TITLE)) != 0; }, 30s);
  return started;
}

struct ScreenSize {
  int width;
  int height;
};

class WholeScreen : public WineE2E, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(WholeScreen, CoversTheScreenAndShowsTheFrameOfOneReading) {
  XServer server(GetParam().width, GetParam().height);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u) << "no window titled \"" << TITLE << "\" appeared";
  const std::array<int, 4> expected_geometry = {0, 0, server.width(), server.height()};
  EXPECT_TRUE(wait_until([&] { return server.geometry_on_screen(window) == expected_geometry; }));
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s)) << "no frame shown";

  const std::vector<std::uint32_t> screen = server.screenshot();
  const std::uint64_t after = raw_clock_ms();
  const std::vector<Match> matches = frames_matching(
      frame_on_screen(screen, server.width(), server.height()), demo->launched_ms(), after);
  ASSERT_EQ(matches.size(), 1u) << "frames matching a reading in " << demo->launched_ms() << ".."
                                << after;
  const Match& match = matches.front();
  // The whole screen: the frame scaled by whole pixels, centred, black around it.
  std::string first;
  EXPECT_EQ(count_differences(screen,
                              expected_screen(std::uint64_t{match.seed} * 1000, match.clock_ms,
                                              server.width(), server.height()),
                              server.width(), &first),
            0u)
      << first;
  server.press_key("Escape");
  EXPECT_EQ(demo->wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(TwoScreens, WholeScreen,
                         ::testing::Values(ScreenSize{1024, 768}, ScreenSize{800, 600}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

enum class Ending { EscapeKey, CloseRequest };

class EndsWithZero : public WineE2E, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndsWithZero, AndPrintsNothing) {
  XServer server(800, 600);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  if (GetParam() == Ending::EscapeKey) {
    server.press_key("Escape");
  } else {
    // WM_DELETE_WINDOW, what openbox sends when the user closes the window.
    server.request_close(window);
  }
  EXPECT_EQ(demo->wait_for_exit(), 0);
  EXPECT_EQ(demo->output(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, EndsWithZero,
                         ::testing::Values(Ending::EscapeKey, Ending::CloseRequest),
                         [](const auto& info) {
                           return info.param == Ending::EscapeKey ? "Escape" : "CloseRequest";
                         });

TEST_F(WineE2E, OtherKeysDoNothing) {
  XServer server(800, 600);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  // Letters, the keys of other programs' exits and menus, alone.
  for (const char* key : {"q", "x", "space", "Return", "BackSpace", "F4", "F10", "Alt_L", "Left",
                          "Pause", "Delete"}) {
    server.press_key(key);
  }
  const std::vector<std::uint32_t> before = server.screenshot();
  EXPECT_FALSE(wait_until([&] { return !demo->running(); }, 1500ms))
      << "a key other than Escape ended it";
  EXPECT_NE(server.screenshot(), before) << "frames stopped";
  server.press_key("Escape");
  EXPECT_EQ(demo->wait_for_exit(), 0);
}

TEST_F(WineE2E, CursorIsHiddenOverTheWindow) {
  XServer server(800, 600);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  for (const auto& [x, y] : {std::pair{400, 300}, std::pair{10, 10}, std::pair{790, 590}}) {
    move_pointer(server.name(), x, y);
    EXPECT_TRUE(wait_until([&] { return server.cursor_hidden(); }, 5s)) << "at " << x << ", " << y;
  }
  server.press_key("Escape");
  EXPECT_EQ(demo->wait_for_exit(), 0);
}

TEST_F(WineE2E, ShowsNoFrameWhileInactiveYetKeepsRunning) {
  XServer server(800, 600);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  server.steal_focus();
  // Let the deactivation reach the demo, then watch for a second.
  std::this_thread::sleep_for(500ms);
  const std::vector<std::uint32_t> inactive = server.screenshot();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server.screenshot(), inactive) << "a frame was shown while inactive";
  EXPECT_TRUE(demo->running());

  activate_through_window_manager(server.name(), window);
  EXPECT_TRUE(wait_until([&] { return server.screenshot() != inactive; }, 5s))
      << "frames should be shown again once active";
  server.press_key("Escape");
  EXPECT_EQ(demo->wait_for_exit(), 0);
}

TEST_F(WineE2E, WithNoXServerEndsWith255AndPrintsNothing) {
  WineDemo demo(nullptr);
  EXPECT_EQ(demo.wait_for_exit(30s), 255);
  EXPECT_EQ(demo.output(), "");
}

// The display is held by a request of the demo's own, which ends with it: the
// session's screen saver setting (under wine, the X server's time-out) is never
// changed, so a demo killed outright cannot leave the session without its
// screen saver and its lock.
TEST_F(WineE2E, LeavesTheSessionsScreenSaverSettingAsItWasEvenWhenKilled) {
  XServer server(800, 600);
  server.set_screen_saver_timeout(2);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until(
      [&] {
        reset_screen_saver(server.name());
        return shows_a_frame(server);
      },
      20s));
  EXPECT_EQ(screen_saver_timeout(server.name()), 2) << "changed while the demo runs";
  ASSERT_EQ(kill(demo->pid(), SIGKILL), 0);
  EXPECT_EQ(demo->wait_for_exit(), -2) << "not ended by the signal";
  EXPECT_EQ(screen_saver_timeout(server.name()), 2) << "changed after the demo was killed";
  reset_screen_saver(server.name());
  EXPECT_TRUE(wait_until([&] { return server.screen_saver_on(); }, 10s))
      << "the screen saver stays off after the demo was killed";
}

}  // namespace
