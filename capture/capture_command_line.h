// kelpforge-capture's command line: its options read and checked into a
// request, its help and version, and the one-line complaint (status 2) for
// anything it cannot take. Nothing is written here but to stdout and stderr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "video_format.h"

// What the command line asks for, every option checked against the others.
struct Request {
  std::uint32_t at_ms = 0;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> frames;
  std::optional<double> seconds;
  std::optional<double> fps;  // frames per second, 30 unless given
  std::string fps_text;       // --fps as typed, for messages
  FrameRate rate{30, 1};      // the same, as a fraction
  std::optional<std::pair<int, int>> size;
  std::string size_text;  // --size as typed
  std::string output;
  std::optional<VideoFormat> video;
  bool gif = false;
  std::string format;  // --format, lower case
  bool to_stdout = false;
  bool to_device = false;  // --frames --format png into a device, FIFO or socket
  bool endless = false;    // -o - with no length: until the reader goes
  bool realtime = false;
  bool no_clobber = false;
  bool overwrite = false;
  bool quiet = false;
};

// Reads the options: --help and --version print and exit 0; anything wrong is
// one line on stderr and status 2 (usage_error).
Request parse_capture_command_line(int argc, char** argv);

// "kelpforge-capture: PROBLEM (see --help)" on stderr, and exit status 2.
[[noreturn]] void usage_error(const std::string& problem);

// A whole decimal number, digits only, from 0 to `largest`.
std::optional<std::uint64_t> whole_number(const char* text, std::uint64_t largest);
