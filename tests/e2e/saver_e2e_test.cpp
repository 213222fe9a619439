// The real kelpforge-tunnel-saver in a private X server, on windows the test
// makes the way a host (XScreenSaver, xsecurelock, a settings dialog) makes them,
// with its clock frozen by the interposer so that every frame is known exactly.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "harness.h"
#include "saver_harness.h"
#include "texture.h"

namespace {

constexpr std::uint32_t CLOCK_MS = 1500;

std::string hex(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

Demo::Options saver(const XServer& server, std::vector<std::string> arguments,
                    std::map<std::string, std::string> environment = {}) {
  environment["DISPLAY"] = server.name();
  environment.try_emplace("XSCREENSAVER_WINDOW", "");  // none from the test's own session
  return Demo::Options{.clock_ms = CLOCK_MS,
                       .environment = environment,
                       .program = KELPFORGE_SAVER_BINARY,
                       .arguments = std::move(arguments)};
}

std::vector<std::uint32_t> expected(int width, int height) {
  return expected_saver_picture(texture_seed(CLOCK_MS), CLOCK_MS, width, height);
}

// Ends the saver as XScreenSaver and xsecurelock do, with SIGTERM: it dies of
// that signal within 1 s, having said nothing.
void stop_as_a_host_does(Demo& demo) {
  demo.send_signal(SIGTERM);
  EXPECT_EQ(demo.wait_for_exit(1s), -2) << demo.output();
  EXPECT_EQ(demo.exit_signal(), SIGTERM) << demo.output();
}

// The frame's clock reads, one per frame after the seed's.
bool frames_drawn(Demo& demo, std::uint64_t frames) {
  return wait_until([&] { return demo.observed().clock_reads.load() > frames; });
}

struct Size {
  int width;
  int height;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.width << "x" << size.height;
}

// A window handed to the saver at 400 x 300, then resized: the picture follows,
// scaled up by whole factors where the frame fits, shrunk whole where it does
// not (a settings dialog's preview), always centred on black.
class SaverOnAResizedWindow : public ::testing::TestWithParam<Size> {};

TEST_P(SaverOnAResizedWindow, ShowsTheExactFramePlacedForItsNewSize) {
  XServer server(1000, 700);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 400, 300);
  const auto properties = host.properties(window);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  std::string why;
  ASSERT_TRUE(wait_for_picture(host, window, expected(400, 300), 400, &why))
      << why << "; output: " << demo.output();

  const auto [width, height] = GetParam();
  host.resize(window, width, height);
  EXPECT_TRUE(wait_for_picture(host, window, expected(width, height), width, &why)) << why;
  EXPECT_EQ(host.properties(window), properties) << "the saver wrote onto a window not its own";
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaverOnAResizedWindow,
                         ::testing::Values(Size{1000, 700}, Size{640, 480}, Size{321, 241},
                                           Size{320, 240}, Size{319, 240}, Size{200, 150},
                                           Size{152, 112}, Size{1, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Every way a host names the window: the option (hex or decimal, one dash or
// two), XScreenSaver's variable in hex, xsecurelock's in decimal; the option
// wins over the variable, the variable over --root. The other window is left
// black.
struct WindowChoice {
  const char* name;
  std::vector<std::string> arguments;  // "hex A", "dec B": the windows' numbers so spelled
  const char* variable;                // XSCREENSAVER_WINDOW, the same way; "" for none
  char drawn;                          // 'A' or 'B'
};

std::ostream& operator<<(std::ostream& out, const WindowChoice& choice) {
  return out << choice.name;
}

class SaverWindowChoice : public ::testing::TestWithParam<WindowChoice> {};

TEST_P(SaverWindowChoice, DrawsIntoTheWindowNamedFirst) {
  XServer server(800, 300);
  WindowHost host(server);
  const Window a = host.make_window(0, 0, 320, 240);
  const Window b = host.make_window(400, 0, 320, 240);
  const auto spell = [&](std::string text) {
    for (const auto& [form, window] : {std::pair{"A", a}, std::pair{"B", b}}) {
      for (const auto& [spelled, number] :
           {std::pair{std::string("hex ") + form, hex(window)},
            std::pair{std::string("dec ") + form, std::to_string(window)}}) {
        if (const auto at = text.find(spelled); at != std::string::npos) {
          text.replace(at, spelled.size(), number);
        }
      }
    }
    return text;
  };
  std::vector<std::string> arguments;
  for (const auto& argument : GetParam().arguments) arguments.push_back(spell(argument));
  Demo demo(saver(server, arguments, {{"XSCREENSAVER_WINDOW", spell(GetParam().variable)}}));
  const Window drawn = GetParam().drawn == 'A' ? a : b;
  const Window left = GetParam().drawn == 'A' ? b : a;
  std::string why;
  ASSERT_TRUE(wait_for_picture(host, drawn, expected(320, 240), 320, &why))
      << why << "; output: " << demo.output();
  ASSERT_TRUE(frames_drawn(demo, 10));
  EXPECT_EQ(host.pixels(left), std::vector<std::uint32_t>(320 * 240, 0));
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SaverWindowChoice,
    ::testing::Values(WindowChoice{"OptionInHex", {"--window-id", "hex A"}, "", 'A'},
                      WindowChoice{"OptionInDecimal", {"-window-id", "dec A"}, "", 'A'},
                      WindowChoice{"OptionWithEquals", {"--window-id=hex A"}, "", 'A'},
                      WindowChoice{"XScreenSaversHex", {}, "hex A", 'A'},
                      WindowChoice{"XsecurelocksDecimal", {}, "dec A", 'A'},
                      WindowChoice{"OptionOverVariable", {"--window-id", "hex B"}, "dec A", 'B'},
                      WindowChoice{"VariableOverRoot", {"-root"}, "hex B", 'B'},
                      WindowChoice{"WithDelayAndFps", {"--delay", "5000", "-fps"}, "hex A", 'A'}),
    [](const auto& info) { return std::string(info.param.name); });

// XScreenSaver and xsecurelock stop a saver with SIGTERM and nothing harder, a
// terminal with SIGINT or SIGHUP: each ends it within 1 s, having given back
// what it took, by that very signal, so that its parent sees why it ended.
// Nothing is left behind: the shared memory it drew through is marked for
// removal from the start, so it is gone even when the saver is killed outright.
struct Stop {
  int signal;
  bool cleaned_up;  // false: killed outright, with no say
};

std::ostream& operator<<(std::ostream& out, const Stop& stop) {
  return out << sigabbrev_np(stop.signal);
}

class SaverStopped : public ::testing::TestWithParam<Stop> {};

TEST_P(SaverStopped, DiesOfTheSignalWithinOneSecondLeavingNothingBehind) {
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480);
  const auto properties = host.properties(window);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  ASSERT_TRUE(frames_drawn(demo, 5)) << demo.output();
  const SharedSegments drawing = shared_segments_of(demo.pid());
  EXPECT_EQ(drawing.existing, 1) << "it should draw through one shared-memory segment";
  EXPECT_EQ(drawing.unmarked, 0) << "a segment not marked for removal outlives a killed saver";

  const pid_t pid = demo.pid();
  demo.send_signal(GetParam().signal);
  EXPECT_EQ(demo.wait_for_exit(1s), -2) << demo.output();
  EXPECT_EQ(demo.exit_signal(), GetParam().signal) << demo.output();
  if (GetParam().cleaned_up) {
    // Detached from both sides before it ends.
    EXPECT_EQ(shared_segments_of(pid).existing, 0);
    EXPECT_EQ(demo.output(), "");
  } else {
    // Gone once the server, seeing the connection close, lets go of it too.
    EXPECT_TRUE(wait_until([&] { return shared_segments_of(pid).existing == 0; }, 5s));
  }
  EXPECT_EQ(host.properties(window), properties);
}

INSTANTIATE_TEST_SUITE_P(Signals, SaverStopped,
                         ::testing::Values(Stop{SIGTERM, true}, Stop{SIGINT, true},
                                           Stop{SIGHUP, true}, Stop{SIGKILL, false}),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal));
                         });

TEST(SaverOnAWindow, EndsWithStatusZeroWhenTheWindowIsDestroyed) {
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480);
  Demo demo(saver(server, {"--window-id", std::to_string(window)}));
  ASSERT_TRUE(frames_drawn(demo, 5)) << demo.output();
  host.destroy(window);
  EXPECT_EQ(demo.wait_for_exit(1s), 0) << demo.output();
  EXPECT_EQ(demo.output(), "");
}

// Only the frame's part of the window is sent each frame; the black around it
// is sent again whenever the window is uncovered, over whatever background the
// host gave it.
TEST(SaverOnAWindow, PaintsTheBlackAroundTheFrameAgainWhenUncovered) {
  XServer server(1000, 700);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 1000, 700, false, 0xffffff);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  std::string why;
  ASSERT_TRUE(wait_for_picture(host, window, expected(1000, 700), 1000, &why))
      << why << "; output: " << demo.output();
  const Window cover = host.make_window(0, 0, 1000, 700);
  host.unmap(cover);
  EXPECT_TRUE(wait_for_picture(host, window, expected(1000, 700), 1000, &why)) << why;
  stop_as_a_host_does(demo);
}

// --fps, as XScreenSaver passes it: the rate in white in the bottom-left
// corner, over the black margin where there is one (1000 x 700) and over the
// frame where there is none (640 x 480), redrawn with every frame there. Every
// pixel outside the corner stays exactly as without it.
class SaverShowingItsFrameRate : public ::testing::TestWithParam<Size> {};

TEST_P(SaverShowingItsFrameRate, DrawsItInTheCornerAndLeavesTheRestExact) {
  const auto [width, height] = GetParam();
  XServer server(width, height);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, width, height);
  Demo demo(saver(server, {"--window-id", hex(window), "--fps"}));
  const auto picture = expected(width, height);
  const auto in_corner = [&](int x, int y) { return x < 120 && y >= height - 30; };
  int text_pixels = 0;
  std::string why;
  const bool shown = wait_until([&] {
    const auto shown = host.pixels(window);
    if (shown.size() != picture.size()) return false;
    text_pixels = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = shown[static_cast<std::size_t>(y) * width + x];
        if (pixel == picture[static_cast<std::size_t>(y) * width + x]) continue;
        if (!in_corner(x, y)) {
          why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
          return false;
        }
        text_pixels += pixel == 0xffffffu;
      }
    }
    why = std::to_string(text_pixels) + " white pixels in the corner";
    // "FPS: 60.0" in a 6 x 13 font has well over a hundred.
    return text_pixels > 50;
  });
  EXPECT_TRUE(shown) << why << "; output: " << demo.output();
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(Windows, SaverShowingItsFrameRate,
                         ::testing::Values(Size{1000, 700}, Size{640, 480}), [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Where the server cannot share memory with the saver, it sends each frame
// through the connection: a server without MIT-SHM, and one that has it but
// cannot reach the saver's segments (as on another machine; here, a server in
// an IPC namespace of its own).
struct Server {
  const char* name;
  std::vector<std::string> launcher;
  std::vector<std::string> options;
};

std::ostream& operator<<(std::ostream& out, const Server& server) {
  return out << server.name;
}

class SaverWithoutSharedMemory : public ::testing::TestWithParam<Server> {};

TEST_P(SaverWithoutSharedMemory, ShowsTheExactFrameAndFollowsTheSize) {
  XServer server(1000, 700, 24, GetParam().launcher, GetParam().options);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 400, 300);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  std::string why;
  ASSERT_TRUE(wait_for_picture(host, window, expected(400, 300), 400, &why))
      << why << "; output: " << demo.output();
  EXPECT_EQ(shared_segments_of(demo.pid()).existing, 0);
  host.resize(window, 152, 112);
  EXPECT_TRUE(wait_for_picture(host, window, expected(152, 112), 152, &why)) << why;
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SaverWithoutSharedMemory,
    ::testing::Values(Server{"NoExtension", {}, {"-extension", "MIT-SHM"}},
                      Server{"OutOfReach", {"unshare", "--ipc", "--user", "--map-root-user"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 32-bit window (a compositing desktop's) takes the same colours, opaque.
TEST(SaverOnAWindow, FillsAThirtyTwoBitWindowOpaque) {
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480, true);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  auto picture = expected(640, 480);
  for (auto& pixel : picture) pixel |= 0xff000000u;
  std::string why;
  EXPECT_TRUE(wait_for_picture(host, window, picture, 640, &why))
      << why << "; output: " << demo.output();
  stop_as_a_host_does(demo);
}

// On a screen of each TrueColor depth (a VNC session's 15 or 16 bits, the usual
// 24, a 10-bit desktop's 30) the frame in the visual's own layout: each 8-bit
// colour cut to its top bits where the visual has fewer, repeated into the low
// ones where it has more, so white stays white. Xvfb puts red highest. Through
// shared memory, and through the connection, where a row of 16-bit pixels of an
// odd width is padded.
struct Depth {
  int depth;
  int red_bits;
  int green_bits;
  int blue_bits;
  bool shared_memory = true;
};

std::ostream& operator<<(std::ostream& out, const Depth& d) {
  return out << d.depth << " bits" << (d.shared_memory ? "" : " without shared memory");
}

std::uint32_t in_bits(std::uint32_t value, int bits) {
  return bits <= 8 ? value >> (8 - bits) : value << (bits - 8) | value >> (16 - bits);
}

class SaverOnADepth : public ::testing::TestWithParam<Depth> {};

TEST_P(SaverOnADepth, ShowsTheExactFrameInTheVisualsLayout) {
  const Depth& d = GetParam();
  XServer server(700, 480, d.depth);
  WindowHost host(server);
  // An odd width: a 16-bit row then ends halfway through a 32-bit word.
  const Window window = host.make_window(0, 0, 643, 480);
  std::vector<std::string> arguments{"--window-id", hex(window)};
  if (!d.shared_memory) arguments.emplace_back("--no-shm");
  Demo demo(saver(server, arguments));
  auto picture = expected(643, 480);
  for (auto& pixel : picture) {
    pixel = in_bits(pixel >> 16 & 0xffu, d.red_bits) << (d.green_bits + d.blue_bits) |
            in_bits(pixel >> 8 & 0xffu, d.green_bits) << d.blue_bits |
            in_bits(pixel & 0xffu, d.blue_bits);
  }
  std::string why;
  EXPECT_TRUE(wait_for_picture(host, window, picture, 643, &why))
      << why << "; output: " << demo.output();
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(TrueColor, SaverOnADepth,
                         ::testing::Values(Depth{15, 5, 5, 5}, Depth{16, 5, 6, 5},
                                           Depth{16, 5, 6, 5, false}, Depth{24, 8, 8, 8},
                                           Depth{30, 10, 10, 10}, Depth{30, 10, 10, 10, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.depth) + "Bits" +
                                  (info.param.shared_memory ? "" : "WithoutSharedMemory");
                         });

// The options every stock XScreenSaver saver and the X toolkit take: those
// with no meaning here change nothing, the rest do what they say (-display
// names the server where DISPLAY names none, -no-shm sends every frame through
// the connection, -sync waits for each request's answer, -window after -root
// and -no-fps after -fps undo them), and the frame is the same.
struct HackOptions {
  const char* name;
  std::vector<std::string> arguments;  // "{server}" stands for the server's name
  const char* display_variable;        // DISPLAY; nullptr: the server's name
  int shared_segments;                 // what it should draw through
};

std::ostream& operator<<(std::ostream& out, const HackOptions& c) {
  return out << c.name;
}

class SaverTakingHackOptions : public ::testing::TestWithParam<HackOptions> {};

TEST_P(SaverTakingHackOptions, ShowsTheSameFrame) {
  const HackOptions& c = GetParam();
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480);
  std::vector<std::string> arguments{"--window-id", hex(window)};
  for (std::string argument : c.arguments) {
    if (const auto at = argument.find("{server}"); at != std::string::npos) {
      argument.replace(at, 8, server.name());
    }
    arguments.push_back(argument);
  }
  auto options = saver(server, arguments);
  if (c.display_variable != nullptr) options.environment["DISPLAY"] = c.display_variable;
  Demo demo(options);
  std::string why;
  EXPECT_TRUE(wait_for_picture(host, window, expected(640, 480), 640, &why))
      << why << "; output: " << demo.output();
  EXPECT_EQ(shared_segments_of(demo.pid()).existing, c.shared_segments);
  stop_as_a_host_does(demo);
  EXPECT_EQ(demo.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Stock, SaverTakingHackOptions,
    ::testing::Values(HackOptions{"MeaningNothingHere",
                                  {"-install", "-noinstall", "-visual", "default", "-mono", "-pair",
                                   "-bg", "white", "-fg=red", "-name", "saver", "-title", "t",
                                   "-xrm", "*a: b", "-iconic", "-rv", "--shm"},
                                  nullptr,
                                  1},
                      HackOptions{
                          "WindowAfterRoot", {"-root", "-window", "-fps", "-no-fps"}, nullptr, 1},
                      HackOptions{"NoSharedMemory", {"-no-shm"}, nullptr, 0},
                      HackOptions{"Synchronous", {"-sync"}, nullptr, 1},
                      HackOptions{"DisplayOption", {"-display", "{server}"}, "", 1},
                      HackOptions{"DisplayOverDisplay", {"--display={server}"}, ":1999", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// -geometry sizes and places the saver's own window, offsets from the far
// edges included.
struct Placed {
  const char* name;
  const char* geometry;
  std::array<int, 4> on_screen;  // x, y, width, height on a 1000 x 700 screen
};

std::ostream& operator<<(std::ostream& out, const Placed& c) {
  return out << c.name;
}

class SaverInAWindowOfAGeometry : public ::testing::TestWithParam<Placed> {};

TEST_P(SaverInAWindowOfAGeometry, ShowsTheFrameInAWindowOfThatSizeAndPlace) {
  XServer server(1000, 700);
  Demo demo(saver(server, {"-geometry", GetParam().geometry}));
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = server.find_window("Kelpforge Tunnel")) != 0; }))
      << demo.output();
  const auto [x, y, width, height] = GetParam().on_screen;
  EXPECT_EQ(server.geometry_on_screen(window), GetParam().on_screen);
  WindowHost host(server);
  std::string why;
  EXPECT_TRUE(wait_for_picture(host, window, expected(width, height), width, &why)) << why;
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, SaverInAWindowOfAGeometry,
    ::testing::Values(Placed{"SizeAndPlace", "700x500+20+30", {20, 30, 700, 500}},
                      Placed{"SizeOnly", "=400x300", {0, 0, 400, 300}},
                      Placed{"PlaceOnly", "+100+50", {100, 50, 640, 480}},
                      Placed{"FromTheFarEdges", "330x250-10-20", {660, 430, 330, 250}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaverOnAWindow, EndsWithStatusOneAndTheLibrarysLineWhenTheServerDies) {
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480);
  Demo demo(saver(server, {"--window-id", hex(window)}));
  ASSERT_TRUE(frames_drawn(demo, 5)) << demo.output();
  host.forget_server();
  server.kill_now();
  EXPECT_EQ(demo.wait_for_exit(3s), 1) << demo.output();
  // Xlib's line for a connection lost: "X connection to :N broken" where the
  // write found it gone, "XIO:  fatal IO error" where a read did first.
  const std::string output = demo.output();
  EXPECT_TRUE(output.find("X connection to") != std::string::npos ||
              output.find("XIO:  fatal IO error") != std::string::npos)
      << output;
}

// With no window named, a window of its own for trying the saver out; it closes
// as a normal window does, or on Escape.
class SaverInItsOwnWindow : public ::testing::TestWithParam<bool> {};

TEST_P(SaverInItsOwnWindow, ShowsTheFrameAndEndsWithZeroWhenClosed) {
  XServer server(1000, 700);
  Demo demo(saver(server, {}));
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = server.find_window("Kelpforge Tunnel")) != 0; }))
      << demo.output();
  EXPECT_EQ(server.geometry_on_screen(window), (std::array<int, 4>{0, 0, 640, 480}));
  WindowHost host(server);
  std::string why;
  EXPECT_TRUE(wait_for_picture(host, window, expected(640, 480), 640, &why)) << why;
  if (GetParam()) {
    server.press_key("Escape");
  } else {
    server.request_close(window);
  }
  EXPECT_EQ(demo.wait_for_exit(1s), 0) << demo.output();
}

// Xlib defines Bool, so ::testing::Bool() cannot be named here.
INSTANTIATE_TEST_SUITE_P(Ways, SaverInItsOwnWindow, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "Escape" : "CloseRequest");
                         });

// Frames come one delay apart at most often, the rest of the time asleep: an
// upper bound on the count, which a loaded machine can only lower.
struct Pace {
  const char* name;
  std::vector<std::string> arguments;
  std::chrono::microseconds period;
};

std::ostream& operator<<(std::ostream& out, const Pace& pace) {
  return out << pace.name;
}

class SaverPaced : public ::testing::TestWithParam<Pace> {};

TEST_P(SaverPaced, DrawsNoMoreThanOneFramePerDelay) {
  XServer server(640, 480);
  WindowHost host(server);
  const Window window = host.make_window(0, 0, 640, 480);
  std::vector<std::string> arguments{"--window-id", hex(window)};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  Demo demo(saver(server, arguments));
  ASSERT_TRUE(frames_drawn(demo, 2)) << demo.output();
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t before = demo.observed().clock_reads;
  std::this_thread::sleep_for(1s);
  const std::uint64_t frames = demo.observed().clock_reads - before;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A frame falls due each period and is drawn less than a period late (later,
  // and the next falls due a period after it), so a span holds at most one frame
  // more than the dues within it.
  EXPECT_LE(frames, elapsed / GetParam().period + 2);
  EXPECT_GE(frames, 1u);
  stop_as_a_host_does(demo);
}

INSTANTIATE_TEST_SUITE_P(Delays, SaverPaced,
                         ::testing::Values(Pace{"Default", {}, std::chrono::microseconds(16666)},
                                           Pace{"TenthOfASecond", {"--delay", "100000"}, 100000us},
                                           Pace{"HalfASecond", {"-delay=500000"}, 500000us}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad input: one line that says what is wrong (and, for the command line, the
// usage line), status 1, before anything is drawn.
struct Refusal {
  const char* name;
  std::vector<std::string> arguments;
  const char* variable;  // XSCREENSAVER_WINDOW; "" for none
  int depth;             // of the screen
  bool display;          // whether DISPLAY names the server
  const char* line;      // a part of its first line, which starts with the program's name
  bool usage;
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
  return out << refusal.name;
}

class SaverRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SaverRefuses, WithOneLineAndStatusOne) {
  const Refusal& c = GetParam();
  XServer server(640, 480, c.depth);
  WindowHost host(server);
  std::vector<std::string> arguments = c.arguments;
  for (auto& argument : arguments) {
    if (argument == "input-only window") argument = hex(host.make_input_only_window(640, 480));
  }
  auto options = saver(server, arguments, {{"XSCREENSAVER_WINDOW", c.variable}});
  if (!c.display) options.environment["DISPLAY"] = "";
  Demo demo(options);
  EXPECT_EQ(demo.wait_for_exit(5s), 1);
  const std::string output = demo.output();
  const std::string first_line = output.substr(0, output.find('\n'));
  EXPECT_TRUE(first_line.starts_with("kelpforge-tunnel-saver: ")) << output;
  EXPECT_NE(first_line.find(c.line), std::string::npos) << output;
  const std::string usage =
      "usage: kelpforge-tunnel-saver [--window-id ID | --root | --window] [--display NAME]\n"
      "       [--geometry WxH+X+Y] [--delay MICROSECONDS] [--fps]\n";
  const auto lines = std::count(output.begin(), output.end(), '\n');
  EXPECT_EQ(lines, c.usage ? 3 : 1) << output;
  if (c.usage) {
    EXPECT_TRUE(output.ends_with(usage)) << output;
  }
  EXPECT_EQ(demo.observed().clock_reads.load(), 0u) << "it went on to build the scene";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SaverRefuses,
    ::testing::Values(
        Refusal{"UnknownOption", {"--bogus"}, "", 24, true, "unknown option '--bogus'", true},
        Refusal{"StrayArgument", {"tunnel"}, "", 24, true, "unexpected argument 'tunnel'", true},
        Refusal{"DelayWithoutValue", {"-delay"}, "", 24, true, "--delay needs a value", true},
        Refusal{"NegativeDelay",
                {"--delay", "-5"},
                "",
                24,
                true,
                "--delay takes microseconds from 0 to 10000000, not '-5'",
                true},
        Refusal{"FpsWithANumber", {"--fps=30"}, "", 24, true, "--fps takes no value", true},
        Refusal{"WindowNotANumber",
                {"--window-id", "0xg"},
                "",
                24,
                true,
                "--window-id takes a window number",
                true},
        Refusal{"VariableNotANumber",
                {},
                "window",
                24,
                true,
                "XSCREENSAVER_WINDOW is no window number: 'window'",
                true},
        Refusal{"NoSuchWindow",
                {"--window-id", "0x1fffff"},
                "",
                24,
                true,
                "no window 0x1fffff on this display",
                false},
        Refusal{"InputOnlyWindow",
                {"--window-id", "input-only window"},
                "",
                24,
                true,
                "window 0x",
                false},
        Refusal{"ColourMappedScreen",
                {"--root"},
                "",
                8,
                true,
                "cannot draw in an 8-bit colour-mapped window: only in TrueColor",
                false},
        Refusal{"BadGeometry",
                {"--geometry", "big"},
                "",
                24,
                true,
                "--geometry takes WIDTHxHEIGHT, +X+Y or both",
                true},
        Refusal{"NoSuchDisplay",
                {"--display", ":bogus"},
                "",
                24,
                true,
                "cannot open display ':bogus'",
                false},
        Refusal{"NoDisplay", {"--root"}, "", 24, false, "cannot open display", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
