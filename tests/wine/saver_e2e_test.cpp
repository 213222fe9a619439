// The Windows build's kelpforge-tunnel.scr under wine, each run on a private
// Xvfb with openbox, started with the command lines Windows gives a screen
// saver: "/s" covers the screen with exactly the frame of one clock reading and
// ends with 0 on a key, a button, a real move of the mouse or lost activation,
// not on a nudge; the settings forms show their message, ended by Enter; an
// unknown command line is refused with its message and draws nothing. (The
// preview needs a host window of wine's: saver_host_test.cpp, run under wine.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"  // after GoogleTest: Xlib's None macro breaks it
#include "wine_program.h"
#include "x_requests.h"

namespace {

const std::string SAVER = WINDOWS_BUILD + "/kelpforge-tunnel.scr";
// The title of the saver's window and of its messages.
constexpr char NAME[] = "Kelpforge Tunnel";
// Where the pointer rests when the saver starts.
constexpr int POINTER_X = 300;
constexpr int POINTER_Y = 200;

class SaverE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info = {};
    ASSERT_EQ(stat(SAVER.c_str(), &info), 0)
        << SAVER << " is missing: build the Windows version first (make windows)";
  }
};

// The saver started under openbox on `server` with the pointer at rest, and
// the first window it shows (0 if none appears).
struct StartedSaver {
  std::unique_ptr<WineProgram> saver;
  Window window = 0;
};

StartedSaver start_saver(XServer& server, const std::vector<std::string>& arguments) {
  StartedSaver started;
  if (!server.start_window_manager()) return started;
  move_pointer(server.name(), POINTER_X, POINTER_Y);
  started.saver = std::make_unique<WineProgram>(&server, SAVER, arguments);
  wait_until([&] { return (started.window = server.find_window(NAME)) != 0; }, 30s);
  return started;
}

bool covers_the_screen(const XServer& server, Window window) {
  return server.geometry_on_screen(window) ==
         std::array<int, 4>{0, 0, server.width(), server.height()};
}

struct ScreenSize {
  int width;
  int height;
};

class SaverScreen : public SaverE2E, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(SaverScreen, CoversItTopmostWithTheFrameOfOneReadingAndHidesTheCursor) {
  XServer server(GetParam().width, GetParam().height);
  const auto [saver, window] = start_saver(server, {"/s"});
  ASSERT_NE(window, 0u) << "no window titled \"" << NAME << "\" appeared";
  EXPECT_TRUE(wait_until([&] { return covers_the_screen(server, window); }));
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s)) << "no frame shown";
  EXPECT_TRUE(server.cursor_hidden());
  // Topmost, as the window manager is told.
  EXPECT_TRUE(has_window_state(server.name(), window, "_NET_WM_STATE_ABOVE"));

  const std::vector<std::uint32_t> screen = server.screenshot();
  const std::uint64_t after = raw_clock_ms();
  const std::vector<Match> matches = frames_matching(
      frame_on_screen(screen, server.width(), server.height()), saver->launched_ms(), after);
  ASSERT_EQ(matches.size(), 1u) << "frames matching a reading in " << saver->launched_ms() << ".."
                                << after;
  // The whole screen: the frame scaled by whole pixels, centred, black around it.
  std::string first;
  EXPECT_EQ(count_differences(screen,
                              expected_screen(std::uint64_t{matches[0].seed} * 1000,
                                              matches[0].clock_ms, server.width(), server.height()),
                              server.width(), &first),
            0u)
      << first;
  EXPECT_TRUE(saver->running());
}

INSTANTIATE_TEST_SUITE_P(SaverSizes, SaverScreen,
                         ::testing::Values(ScreenSize{1024, 768}, ScreenSize{800, 600}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

enum class UserAction { key, button, mouse_move, other_window_focused };

class SaverEndsWithZero : public SaverE2E, public ::testing::WithParamInterface<UserAction> {};

TEST_P(SaverEndsWithZero, AndPrintsNothing) {
  XServer server(800, 600);
  const auto [saver, window] = start_saver(server, {"/s"});
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  switch (GetParam()) {
    case UserAction::key:
      server.press_key("k");
      break;
    case UserAction::button:
      click_pointer(server.name(), 1);
      break;
    case UserAction::mouse_move:
      move_pointer(server.name(), POINTER_X + 100, POINTER_Y + 50);
      break;
    case UserAction::other_window_focused:
      server.steal_focus();
      break;
  }
  EXPECT_EQ(saver->wait_for_exit(), 0);
  EXPECT_EQ(saver->output(), "");
}

INSTANTIATE_TEST_SUITE_P(SaverActions, SaverEndsWithZero,
                         ::testing::Values(UserAction::key, UserAction::button,
                                           UserAction::mouse_move,
                                           UserAction::other_window_focused),
                         [](const auto& info) {
                           switch (info.param) {
                             case UserAction::key:
                               return "Key";
                             case UserAction::button:
                               return "Button";
                             case UserAction::mouse_move:
                               return "MouseMove";
                             default:
                               return "OtherWindowFocused";
                           }
                         });

TEST_F(SaverE2E, ANudgeOfTwoPixelsLeavesItRunning) {
  XServer server(800, 600);
  const auto [saver, window] = start_saver(server, {"/s"});
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wait_until([&] { return shows_a_frame(server); }, 20s));
  // The mouse knocked: two pixels each way and back, within the slack.
  for (const auto& [dx, dy] :
       {std::pair{2, 0}, std::pair{2, 2}, std::pair{-2, 2}, std::pair{-2, -2}, std::pair{0, 0}}) {
    move_pointer(server.name(), POINTER_X + dx, POINTER_Y + dy);
    std::this_thread::sleep_for(100ms);
  }
  const std::vector<std::uint32_t> before = server.screenshot();
  EXPECT_FALSE(wait_until([&] { return !saver->running(); }, 1500ms))
      << "a nudge ended it " << saver->output();
  EXPECT_NE(server.screenshot(), before) << "frames stopped";
  server.press_key("space");
  EXPECT_EQ(saver->wait_for_exit(), 0);
}

// A message box of the saver's: smaller than the screen, with the keyboard
// focus once it is there. Enter presses its OK button.
void press_ok_on_the_message(const XServer& server, Window box) {
  EXPECT_FALSE(covers_the_screen(server, box)) << "not a message box";
  ASSERT_TRUE(wait_until([&] { return focused_window(server.name()) == box; }))
      << "the message never had the keyboard focus";
  server.press_key("Return");
}

// A command line, with a name for the test's.
struct CommandLine {
  const char* name;
  std::vector<std::string> words;
};

std::string name_of(const ::testing::TestParamInfo<CommandLine>& info) {
  return info.param.name;
}

class SaverSettings : public SaverE2E, public ::testing::WithParamInterface<CommandLine> {};

TEST_P(SaverSettings, ShowTheMessageThatThereAreNoneAndOkEndsWithZero) {
  XServer server(800, 600);
  const auto [saver, box] = start_saver(server, GetParam().words);
  ASSERT_NE(box, 0u) << "no message titled \"" << NAME << "\" appeared";
  press_ok_on_the_message(server, box);
  EXPECT_EQ(saver->wait_for_exit(), 0);
  EXPECT_EQ(saver->output(), "");
}

// "/c:N" with N no window: the message has no owner, and shows all the same.
INSTANTIATE_TEST_SUITE_P(SaverForms, SaverSettings,
                         ::testing::Values(CommandLine{"Nothing", {}},
                                           CommandLine{"SlashC", {"/c"}},
                                           CommandLine{"DashCapitalC", {"-C"}},
                                           CommandLine{"OwnerThatIsNoWindow", {"/c:999999999"}}),
                         name_of);

class SaverRefuses : public SaverE2E, public ::testing::WithParamInterface<CommandLine> {};

TEST_P(SaverRefuses, AnUnknownCommandLineWithItsMessageDrawingNothing) {
  XServer server(800, 600);
  const auto [saver, box] = start_saver(server, GetParam().words);
  ASSERT_NE(box, 0u) << "no message titled \"" << NAME << "\" appeared";
  // No frame: the top rows of its place, above any message box, stay black.
  const std::vector<std::uint32_t> screen = server.screenshot();
  const Placement frame = placement_on(server.width(), server.height());
  std::size_t lit = 0;
  for (int y = frame.top; y < frame.top + 40; ++y) {
    for (int x = frame.left; x < server.width() - frame.left; ++x) {
      lit += screen[static_cast<std::size_t>(y) * server.width() + x] != 0;
    }
  }
  EXPECT_EQ(lit, 0u) << "something was drawn where the frame goes";
  press_ok_on_the_message(server, box);
  EXPECT_EQ(saver->wait_for_exit(), 2);
}

INSTANTIATE_TEST_SUITE_P(SaverLines, SaverRefuses,
                         ::testing::Values(CommandLine{"UnknownLetter", {"/x"}},
                                           CommandLine{"PreviewWithoutWindow", {"/p"}},
                                           CommandLine{"FullScreenWithANumber", {"/s", "5"}},
                                           CommandLine{"WindowInHexadecimal", {"/p", "0x10"}},
                                           CommandLine{"LinuxStyleHelp", {"--help"}}),
                         name_of);

TEST_F(SaverE2E, APreviewOfNoWindowEndsAtOnceShowingNothing) {
  XServer server(800, 600);
  ASSERT_TRUE(server.start_window_manager());
  WineProgram saver(&server, SAVER, {"/p", "999999999"});
  EXPECT_EQ(saver.wait_for_exit(30s), 255);
  EXPECT_EQ(server.find_window(NAME), 0u);
  EXPECT_EQ(saver.output(), "");
}

}  // namespace
