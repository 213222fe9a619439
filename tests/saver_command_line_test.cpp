// The command lines Windows starts a screen saver with, and what each asks for.
#include "saver_command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CommandCase {
  const char* words;
  SaverMode mode;
  // 0 when the command names no window, which covers full screen, settings without an owner and
  // refused lines.
  std::uint64_t window;
};

// GoogleTest prints a failing case through this; the quotes make blank command lines such as "   "
// visible.
std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
  return out << '"' << c.words << '"';
}

class SaverCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SaverCommandLine, NamesTheModeAndWindow) {
  const SaverCommand command = parse_saver_command_line(GetParam().words);
  EXPECT_EQ(command.mode, GetParam().mode);
  // Compared for refused lines too, so the parser must leave the window at 0 when it rejects a
  // number.
  EXPECT_EQ(command.window, GetParam().window);
}

constexpr SaverMode FULL = SaverMode::full_screen;
constexpr SaverMode PREVIEW = SaverMode::preview;
constexpr SaverMode SETTINGS = SaverMode::settings;
constexpr SaverMode UNKNOWN = SaverMode::unknown;

// The letter's case, a slash or a dash, and blanks around the command make no difference, and an
// empty line means settings. 18446744073709551615 is 2^64 - 1, the largest window number that
// fits. Cases are named by index because the command lines hold characters that test names may
// not.
INSTANTIATE_TEST_SUITE_P(
    WhatWindowsGives, SaverCommandLine,
    ::testing::Values(CommandCase{"/s", FULL, 0}, CommandCase{"/S", FULL, 0},
                      CommandCase{"-s", FULL, 0}, CommandCase{"-S", FULL, 0},
                      CommandCase{"  /s\t", FULL, 0},
                      // The preview's window after a space (Windows' own) or a colon.
                      CommandCase{"/p 1234", PREVIEW, 1234}, CommandCase{"/P:1234", PREVIEW, 1234},
                      CommandCase{"-p:66210", PREVIEW, 66210}, CommandCase{"-P   7", PREVIEW, 7},
                      CommandCase{"/p 18446744073709551615", PREVIEW, 18446744073709551615u},
                      // Settings: with no owner, with one after a colon (Windows' own) or a space.
                      CommandCase{"", SETTINGS, 0}, CommandCase{"   ", SETTINGS, 0},
                      CommandCase{"/c", SETTINGS, 0}, CommandCase{"-C", SETTINGS, 0},
                      CommandCase{"/c:329", SETTINGS, 329}, CommandCase{"/C 329", SETTINGS, 329}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The whole line has to make sense: anything left after the number, as in "/p 12x" or "/p 5 6",
// refuses all of it. A colon must be followed at once by the number, so "/p: 5" fails although "/p
// 5" is accepted. 18446744073709551616 is 2^64, which would wrap to 0 if the parser did not look
// for overflow.
INSTANTIATE_TEST_SUITE_P(
    Refused, SaverCommandLine,
    ::testing::Values(CommandCase{"/p", UNKNOWN, 0},  // the preview needs its window
                      CommandCase{"/p:", UNKNOWN, 0}, CommandCase{"/p 12x", UNKNOWN, 0},
                      CommandCase{"/p 0x1f", UNKNOWN, 0},  // decimal only
                      CommandCase{"/p -5", UNKNOWN, 0}, CommandCase{"/p: 5", UNKNOWN, 0},
                      CommandCase{"/p5", UNKNOWN, 0}, CommandCase{"/p 5 6", UNKNOWN, 0},
                      CommandCase{"/p 18446744073709551616", UNKNOWN, 0},  // past 64 bits
                      CommandCase{"/s 5", UNKNOWN, 0}, CommandCase{"/s:5", UNKNOWN, 0},
                      CommandCase{"/s /c", UNKNOWN, 0}, CommandCase{"/sx", UNKNOWN, 0},
                      CommandCase{"/a 5", UNKNOWN, 0},  // Windows 9x's password change
                      CommandCase{"/", UNKNOWN, 0}, CommandCase{"s", UNKNOWN, 0},
                      CommandCase{"--s", UNKNOWN, 0}, CommandCase{"\\s", UNKNOWN, 0},
                      CommandCase{"/help", UNKNOWN, 0}, CommandCase{"/?", UNKNOWN, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
