// The screen saver's command line and XSCREENSAVER_WINDOW: which window, which
// pace, and the line that says what is wrong with bad input.
#include "saver_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A command line the parser must take, with the window and pace it must yield.
struct Accepted {
  const char* name;
  std::vector<std::string> arguments;
  const char* variable;  // XSCREENSAVER_WINDOW, or nullptr when unset
  SaverTarget target;
  // Compared only when the target is given_window; the other cases put 0 here as a filler.
  unsigned long window_id;
  // In nanoseconds, while --delay is given in microseconds; 0 means no pacing.
  std::uint64_t frame_period_ns;
};

std::ostream& operator<<(std::ostream& out, const Accepted& c) {
  return out << c.name;
}

// 1000000000 / 60 = 16666666.67, rounded down.
constexpr std::uint64_t SIXTIETH_NS = 16666666;

class SaverOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(SaverOptionsAccepted, NameTheWindowAndThePace) {
  const Accepted& c = GetParam();
  std::string error;
  const auto options = parse_saver_options(c.arguments, c.variable, &error);
  // Must stop the test on failure, because the lines below dereference options; the parser's own
  // message tells why.
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->target, c.target);
  if (c.target == SaverTarget::given_window) {
    EXPECT_EQ(options->window_id, c.window_id);
  }
  EXPECT_EQ(options->frame_period_ns, c.frame_period_ns);
}

// The window comes from --window-id first, then from the variable, and --root counts only when
// neither is given; an empty variable counts as unset. Options work with one dash or two, and take
// their value as the next argument or after an equals sign. The longest delay, 10000000
// microseconds, becomes 10000000000 ns, which needs more than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SaverOptionsAccepted,
    ::testing::Values(
        Accepted{"Nothing", {}, nullptr, SaverTarget::own_window, 0, SIXTIETH_NS},
        Accepted{"EmptyVariable", {}, "", SaverTarget::own_window, 0, SIXTIETH_NS},
        Accepted{"Root", {"-root"}, nullptr, SaverTarget::root_window, 0, SIXTIETH_NS},
        Accepted{"HexOption",
                 {"--window-id", "0x2a"},
                 nullptr,
                 SaverTarget::given_window,
                 42,
                 SIXTIETH_NS},
        Accepted{"UpperCaseHex",
                 {"-window-id", "0X2A"},
                 nullptr,
                 SaverTarget::given_window,
                 42,
                 SIXTIETH_NS},
        Accepted{"DecimalVariable", {}, "4194305", SaverTarget::given_window, 4194305, SIXTIETH_NS},
        // The largest X resource id: 29 bits.
        Accepted{"LargestWindow",
                 {"--window-id=0x1fffffff"},
                 nullptr,
                 SaverTarget::given_window,
                 0x1fffffff,
                 SIXTIETH_NS},
        Accepted{"OptionBeatsVariableAndRoot",
                 {"--root", "--window-id", "7"},
                 "0x9",
                 SaverTarget::given_window,
                 7,
                 SIXTIETH_NS},
        Accepted{"VariableBeatsRoot", {"--root"}, "0x9", SaverTarget::given_window, 9, SIXTIETH_NS},
        Accepted{"LastOptionWins",
                 {"--window-id", "7", "--window-id", "8"},
                 nullptr,
                 SaverTarget::given_window,
                 8,
                 SIXTIETH_NS},
        Accepted{"Unpaced", {"--delay", "0"}, nullptr, SaverTarget::own_window, 0, 0},
        Accepted{"LongestDelay",
                 {"-delay=10000000", "--fps"},
                 nullptr,
                 SaverTarget::own_window,
                 0,
                 10000000000u}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line the parser must turn down, with the exact message it must give.
struct Refused {
  const char* name;
  std::vector<std::string> arguments;
  const char* variable;
  const char* error;
};

std::ostream& operator<<(std::ostream& out, const Refused& c) {
  return out << c.name;
}

class SaverOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SaverOptionsRefused, WithOneLineSayingWhy) {
  const Refused& c = GetParam();
  std::string error;
  // The message is compared word for word below, so rewording one in the parser means changing it
  // here as well.
  EXPECT_FALSE(parse_saver_options(c.arguments, c.variable, &error).has_value());
  EXPECT_EQ(error, c.error);
}

// The limits are tried just past their ends: 0x20000000 is one more than the largest window id and
// 10000001 one more than the longest delay. The 23-digit delay does not fit in 64 bits, so it must
// be refused instead of wrapping into range. Messages name a known option with two dashes even
// when it was typed with one, as for "-visual", but quote an unknown one as typed.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SaverOptionsRefused,
    ::testing::Values(
        Refused{"WindowNone",
                {"--window-id", "0"},
                nullptr,
                "--window-id takes a window number (hex 0x... or decimal), not '0'"},
        Refused{"WindowBeyondXIds",
                {"--window-id", "0x20000000"},
                nullptr,
                "--window-id takes a window number (hex 0x... or decimal), not '0x20000000'"},
        Refused{"WindowNegative",
                {"--window-id", "-1"},
                nullptr,
                "--window-id takes a window number (hex 0x... or decimal), not '-1'"},
        Refused{"WindowWithSpace",
                {"--window-id", " 5"},
                nullptr,
                "--window-id takes a window number (hex 0x... or decimal), not ' 5'"},
        Refused{"WindowTrailing",
                {"--window-id", "5x"},
                nullptr,
                "--window-id takes a window number (hex 0x... or decimal), not '5x'"},
        Refused{
            "VariableHexWithoutDigits", {}, "0x", "XSCREENSAVER_WINDOW is no window number: '0x'"},
        Refused{"DelayTooLong",
                {"--delay", "10000001"},
                nullptr,
                "--delay takes microseconds from 0 to 10000000, not '10000001'"},
        Refused{"DelayInHex",
                {"--delay", "0x10"},
                nullptr,
                "--delay takes microseconds from 0 to 10000000, not '0x10'"},
        Refused{"DelayHuge",
                {"--delay", "99999999999999999999999"},
                nullptr,
                "--delay takes microseconds from 0 to 10000000, not '99999999999999999999999'"},
        Refused{"RootWithValue", {"--root=1"}, nullptr, "--root takes no value"},
        Refused{"Unknown", {"--speed", "3"}, nullptr, "unknown option '--speed'"},
        Refused{"ThreeDashes", {"---root"}, nullptr, "unknown option '---root'"},
        Refused{"LoneDash", {"-"}, nullptr, "unexpected argument '-'"},
        Refused{"IgnoredOptionWithoutItsValue", {"-visual"}, nullptr, "--visual needs a value"},
        Refused{"IgnoredFlagWithAValue", {"-mono=1"}, nullptr, "--mono takes no value"},
        Refused{"EmptyDisplay",
                {"--display="},
                nullptr,
                "--display takes a display's name, such as :0, not ''"},
        Refused{"GeometryOfNoSize",
                {"-geometry", "0x480"},
                nullptr,
                "--geometry takes WIDTHxHEIGHT, +X+Y or both, such as 800x600+0+0, not '0x480'"},
        Refused{"GeometryHalfAPlace",
                {"-geometry", "640x480+5"},
                nullptr,
                "--geometry takes WIDTHxHEIGHT, +X+Y or both, such as 800x600+0+0, not "
                "'640x480+5'"},
        Refused{"GeometryBeyondX",
                {"-geometry", "40000x480"},
                nullptr,
                "--geometry takes WIDTHxHEIGHT, +X+Y or both, such as 800x600+0+0, not "
                "'40000x480'"},
        Refused{"GeometryEmpty",
                {"-geometry", "="},
                nullptr,
                "--geometry takes WIDTHxHEIGHT, +X+Y or both, such as 800x600+0+0, not '='"}),
    [](const auto& info) { return std::string(info.param.name); });

// The options XScreenSaver's stock savers and the X toolkit take: what each
// leaves the saver set to. Those that mean nothing here change nothing.
struct Hack {
  // Also the test's name, so it must be unique and made of letters, digits or underscores.
  const char* name;
  std::vector<std::string> arguments;
  SaverTarget target;
  bool show_fps;
  SaverConnection connection;
  SaverGeometry geometry;
};

std::ostream& operator<<(std::ostream& out, const Hack& c) {
  return out << c.name;
}

class SaverOptionsOfStockSavers : public ::testing::TestWithParam<Hack> {};

TEST_P(SaverOptionsOfStockSavers, AreTakenAndDoWhatTheySay) {
  const Hack& c = GetParam();
  std::string error;
  // The variable is passed as unset, so the target depends on the arguments alone.
  const auto options = parse_saver_options(c.arguments, nullptr, &error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->target, c.target);
  EXPECT_EQ(options->show_fps, c.show_fps);
  // The same for each case here: even "*delay: 5" is only the value that -xrm swallows, not a
  // delay.
  EXPECT_EQ(options->frame_period_ns, SIXTIETH_NS);
  EXPECT_EQ(options->connection.display, c.connection.display);
  EXPECT_EQ(options->connection.shared_memory, c.connection.shared_memory);
  EXPECT_EQ(options->connection.synchronous, c.connection.synchronous);
  const SaverGeometry& g = options->geometry;
  // As one list of ints, a mismatch prints all seven members together; the bools become 0 or 1.
  EXPECT_EQ((std::vector<int>{g.width, g.height, g.placed, g.x, g.y, g.from_right, g.from_bottom}),
            (std::vector<int>{c.geometry.width, c.geometry.height, c.geometry.placed, c.geometry.x,
                              c.geometry.y, c.geometry.from_right, c.geometry.from_bottom}));
}

constexpr SaverTarget OWN = SaverTarget::own_window;
// Takes the type's own defaults. The cases that spell out a connection show what these are: no
// display name, shared memory on, not synchronous.
const SaverConnection PLAIN{};
// Likewise the type's defaults; the case with only a place shows the size to be 640 x 480.
const SaverGeometry DEFAULT_GEOMETRY{};

// Where two options contradict each other the later one wins, as with -root and -window, -fps and
// -no-fps, or -shm and -no-shm. Ignored options that take a value must still consume it, or "best"
// after -visual would be refused as a stray argument. In a geometry, a minus sign measures from
// the right or bottom edge, so "-0-5" gives x = 0 and y = 5 with both flags set; the flags are
// needed because -0 and +0 are the same number. The second equals sign in "-geometry==1024X768"
// belongs to the geometry itself.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SaverOptionsOfStockSavers,
    ::testing::Values(
        Hack{"Window", {"-window"}, OWN, false, PLAIN, DEFAULT_GEOMETRY},
        Hack{"WindowAfterRoot", {"-root", "-window"}, OWN, false, PLAIN, DEFAULT_GEOMETRY},
        Hack{"RootAfterWindow",
             {"-window", "-root"},
             SaverTarget::root_window,
             false,
             PLAIN,
             DEFAULT_GEOMETRY},
        Hack{"Ignored",
             {"-install",  "-noinstall", "-visual",
              "best",      "-mono",      "-pair",
              "--bg",      "black",      "-background=#000",
              "-fg",       "red",        "-foreground",
              "red",       "-name",      "n",
              "-title",    "t",          "-xrm",
              "*delay: 5", "-iconic",    "-reverse",
              "-rv"},
             OWN,
             false,
             PLAIN,
             DEFAULT_GEOMETRY},
        Hack{"FpsThenNoFps", {"-fps", "-no-fps"}, OWN, false, PLAIN, DEFAULT_GEOMETRY},
        Hack{"NoFpsThenFps", {"-no-fps", "--fps"}, OWN, true, PLAIN, DEFAULT_GEOMETRY},
        Hack{"NoShm", {"-no-shm"}, OWN, false, {"", false, false}, DEFAULT_GEOMETRY},
        Hack{"NoShmThenShm", {"-no-shm", "-shm"}, OWN, false, PLAIN, DEFAULT_GEOMETRY},
        Hack{"Sync", {"-sync"}, OWN, false, {"", true, true}, DEFAULT_GEOMETRY},
        Hack{"Synchronous", {"-synchronous"}, OWN, false, {"", true, true}, DEFAULT_GEOMETRY},
        Hack{"Display",
             {"-display", "host:1.0"},
             OWN,
             false,
             {"host:1.0", true, false},
             DEFAULT_GEOMETRY},
        Hack{"GeometryWhole",
             {"-geometry", "800x600+10+20"},
             OWN,
             false,
             PLAIN,
             {800, 600, true, 10, 20, false, false}},
        Hack{"GeometrySizeOnly",
             {"-geometry==1024X768"},
             OWN,
             false,
             PLAIN,
             {1024, 768, false, 0, 0, false, false}},
        Hack{"GeometryFromTheFarEdges",
             {"--geometry", "-0-5"},
             OWN,
             false,
             PLAIN,
             {640, 480, true, 0, 5, true, true}},
        Hack{"GeometryLargest",
             {"-geometry", "32767x1-32767+0"},
             OWN,
             false,
             PLAIN,
             {32767, 1, true, 32767, 0, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// --fps's readings: frames over the span from the first frame's time, so a
// steady pace reads as itself from the first second on.
struct Pace {
  const char* name;
  std::uint64_t period_ns;
  // Frames per second expected in each reading.
  double rate;
};

std::ostream& operator<<(std::ostream& out, const Pace& c) {
  return out << c.name;
}

class SaverFrameRate : public ::testing::TestWithParam<Pace> {};

TEST_P(SaverFrameRate, ReadsTheSteadyPaceFromTheFirstSecond) {
  FrameRate rate;
  std::vector<double> readings;
  // Not zero, so a rate worked out from the absolute time instead of the span since the first
  // frame would come out wrong.
  const std::uint64_t start = 123456789;  // any clock's reading
  // The extra half period lets in the frame due at three seconds when rounding makes it late: at
  // sixty a second, frame 180 comes 180 * 16666667 = 3000000060 ns after the start.
  for (std::uint64_t t = start; t <= start + 3000000000u + GetParam().period_ns / 2;
       t += GetParam().period_ns) {
    // frame_shown gives a value only when a new reading is due, so most frames add nothing to the
    // list.
    if (const auto reading = rate.frame_shown(t)) readings.push_back(*reading);
  }
  // One reading for each full second; the first frame has no span behind it and must give none.
  ASSERT_EQ(readings.size(), 3u);
  for (const double reading : readings) EXPECT_NEAR(reading, GetParam().rate, 0.05);
}

// The added 1 makes sixty periods last 1000000020 ns, just over a second; rounded down they would
// fall 40 ns short, and the sixtieth frame would come too early for a reading.
INSTANTIATE_TEST_SUITE_P(Paces, SaverFrameRate,
                         ::testing::Values(Pace{"Sixty", 1000000000u / 60 + 1, 60.0},
                                           Pace{"Ten", 100000000u, 10.0},
                                           Pace{"One", 1000000000u, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
