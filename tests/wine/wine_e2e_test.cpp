// The Windows build's kelpforge-tunnel.exe under wine, each run on a private
// Xvfb with openbox, as a Windows user meets it: a window over the whole screen
// showing exactly the frame of one clock reading, ended by Escape or a close
// request, deaf to other keys, no cursor over it, nothing shown while another
// window is active, the screen saver held off and given back; and, with no X
// server, status 255 (-1) and not a word.
//
// The exe takes no options, so nothing freezes its clock: wine's GetTickCount
// follows CLOCK_MONOTONIC_RAW, which is read before the launch and after the
// screenshot, and the frame is looked for among the readings in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation.h"
#include "demo_frames.h"
#include "harness.h"  // after GoogleTest: Xlib's None macro breaks it
#include "texture.h"
#include "x_requests.h"

namespace {

const std::string WINDOWS_BUILD = KELPFORGE_WINDOWS_BUILD;
const std::string EXE = WINDOWS_BUILD + "/kelpforge-tunnel.exe";
constexpr char TITLE[] = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

std::string wine_prefix() {
  const char* named = std::getenv("KELPFORGE_E2E_WINEPREFIX");
  return named != nullptr && *named != '\0' ? named : WINDOWS_BUILD + "/wineprefix-e2e";
}

std::uint64_t raw_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Runs a command with the prefix's environment and waits for it.
void run_in_prefix(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("WINEPREFIX", wine_prefix().c_str(), 1);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

void end_wineserver() {
  run_in_prefix({"wineserver", "-k"});
  run_in_prefix({"wineserver", "-w"});
}

// kelpforge-tunnel.exe started under wine64, on `server` or, when it is null,
// with no display at all. Going away ends the program and the prefix's
// wineserver, so that the next run starts afresh: a wineserver that outlived a
// run can hold on to a display that is gone.
class WineDemo {
 public:
  explicit WineDemo(const XServer* server) {
    char folder[] = "/tmp/kelpforge-wine-e2e-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    end_wineserver();
    launched_ms_ = raw_clock_ms();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string output = folder_ + "/output";
      if (std::freopen(output.c_str(), "w", stdout) == nullptr) _exit(126);
      dup2(fileno(stdout), STDERR_FILENO);
      setenv("WINEPREFIX", wine_prefix().c_str(), 1);
      setenv("WINEDEBUG", "-all", 1);
      setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
      unsetenv("WAYLAND_DISPLAY");
      if (server != nullptr) {
        setenv("DISPLAY", server->name().c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
      // Without address-space randomisation, as every wine start in the tests: now
      // and then something sits where wine maps its shared user data, and the
      // program ends at once. Where the system refuses, wine starts as it is.
      personality(ADDR_NO_RANDOMIZE);
      execl(KELPFORGE_WINE64, KELPFORGE_WINE64, EXE.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~WineDemo() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    end_wineserver();
    std::remove((folder_ + "/output").c_str());
    rmdir(folder_.c_str());
  }
  WineDemo(const WineDemo&) = delete;
  WineDemo& operator=(const WineDemo&) = delete;

  std::uint64_t launched_ms() const { return launched_ms_; }

  // The exit status (a Windows exit code of -1 reads as 255), or -1 if the
  // program is still running when the time is up.
  int wait_for_exit(std::chrono::milliseconds limit = 15s) {
    wait_until([&] { return !running(); }, limit);
    return exited_ ? status_ : -1;
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    return !exited_;
  }

  std::string output() const {
    std::ifstream file(folder_ + "/output");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string folder_;
  std::uint64_t launched_ms_ = 0;
};

struct Placement {
  int factor;
  int left;
  int top;
};

// The largest whole factor that fits, centred.
Placement placement_on(int width, int height) {
  const int factor = std::max(1, std::min(width / 320, height / 240));
  return {factor, (width - 320 * factor) / 2, (height - 240 * factor) / 2};
}

// The 320 x 240 frame read back from a screenshot, one screen pixel per frame
// pixel (the top-left one of each block).
std::vector<std::uint32_t> frame_on_screen(const std::vector<std::uint32_t>& screen, int width,
                                           int height) {
  const Placement at = placement_on(width, height);
  std::vector<std::uint32_t> frame(SCREEN_PIXELS);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      frame[y * 320 + x] = screen[static_cast<std::size_t>(at.top + y * at.factor) * width +
                                  at.left + x * at.factor];
    }
  }
  return frame;
}

bool shows_a_frame(const XServer& server) {
  const std::vector<std::uint32_t> frame =
      frame_on_screen(server.screenshot(), server.width(), server.height());
  return std::any_of(frame.begin(), frame.end(), [](std::uint32_t pixel) { return pixel != 0; });
}

struct Match {
  std::uint32_t seed;
  std::uint32_t clock_ms;
  FrameOffsets offsets;
};

// Every distinct frame (texture seed and offsets) that a reading in first..last
// gives and that equals `frame`. The seed is read at start-up, the frame's
// reading later, both within the interval.
std::vector<Match> frames_matching(const std::vector<std::uint32_t>& frame, std::uint64_t first,
                                   std::uint64_t last) {
  std::set<std::uint32_t> seeds;
  for (std::uint64_t ms = first; ms <= last; ++ms) {
    seeds.insert(texture_seed(static_cast<std::uint32_t>(ms)));
  }
  std::vector<Match> matches;
  for (const std::uint32_t seed : seeds) {
    DemoFrames demo(seed);
    std::set<std::pair<std::int32_t, std::int32_t>> tried;
    for (std::uint64_t ms = first; ms <= last; ++ms) {
      const auto reading = static_cast<std::uint32_t>(ms);
      const FrameOffsets offsets = offsets_at(reading);
      if (!tried.insert({offsets.ANGLESHIFT, offsets.DEPTHSHIFT}).second) continue;
      const FrameBuffer& drawn = demo.at(reading, draw_tunnel_reference);
      if (std::equal(std::begin(drawn), std::end(drawn), frame.begin())) {
        matches.push_back({seed, reading, offsets});
      }
    }
  }
  return matches;
}

class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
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

TEST_F(WineE2E, ScreenSaverIsHeldOffWhileRunningAndGivenBack) {
  XServer server(800, 600);
  server.set_screen_saver_timeout(2);
  const auto [demo, window] = start_demo(server);
  ASSERT_NE(window, 0u);
  // Wine may take longer than the time-out to start: until the demo shows, the
  // saver is kept away as a user's input would.
  ASSERT_TRUE(wait_until(
      [&] {
        reset_screen_saver(server.name());
        return shows_a_frame(server);
      },
      20s));
  EXPECT_EQ(screen_saver_timeout(server.name()), 0);
  EXPECT_FALSE(wait_until([&] { return server.screen_saver_on(); }, 3s));
  server.press_key("Escape");
  ASSERT_EQ(demo->wait_for_exit(), 0);
  EXPECT_EQ(screen_saver_timeout(server.name()), 2);
  EXPECT_TRUE(wait_until([&] { return server.screen_saver_on(); }, 5s))
      << "the screen saver stays off";
}

}  // namespace
