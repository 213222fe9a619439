// The screen saver's command line and XSCREENSAVER_WINDOW: which window, which
// pace, and the line that says what is wrong with bad input.
#include "saver_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Accepted {
  const char* name;
  std::vector<std::string> arguments;
  const char* variable;  // XSCREENSAVER_WINDOW, or nullptr when unset
  SaverTarget target;
  unsigned long window_id;
  std::uint64_t frame_period_ns;
};

std::ostream& operator<<(std::ostream& out, const Accepted& c) {
  return out << c.name;
}

constexpr std::uint64_t SIXTIETH_NS = 16666666;

class SaverOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(SaverOptionsAccepted, NameTheWindowAndThePace) {
  const Accepted& c = GetParam();
  std::string error;
  const auto options = parse_saver_options(c.arguments, c.variable, &error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->target, c.target);
  if (c.target == SaverTarget::given_window) {
    EXPECT_EQ(options->window_id, c.window_id);
  }
  EXPECT_EQ(options->frame_period_ns, c.frame_period_ns);
}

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
  EXPECT_FALSE(parse_saver_options(c.arguments, c.variable, &error).has_value());
  EXPECT_EQ(error, c.error);
}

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
        Refused{"LoneDash", {"-"}, nullptr, "unexpected argument '-'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
