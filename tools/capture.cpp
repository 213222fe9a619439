// kelpforge-capture: renders, without any display, exactly the frames the demo
// shows at given clock readings, and writes them as PNG files.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "demo_frames.h"
#include "png_file.h"
#include "texture.h"

namespace {

// The ranges named here are enforced in parse(), and the default rate is applied in
// write_sequence(); change them together.
constexpr const char* USAGE =
    "Usage: kelpforge-capture --at MS [--seed N] -o FILE.png\n"
    "       kelpforge-capture --at MS [--seed N] --frames N [--fps F] -o DIR/\n"
    "\n"
    "Renders the Kelpforge tunnel exactly as the demo shows it when the clock reads MS\n"
    "milliseconds since system start, and writes 320 x 240 PNG files. No display is needed.\n"
    "\n"
    "  --at MS       clock reading, 0 to 4294967295 milliseconds\n"
    "  --seed N      texture seed, 0 to 4294967295; by default the demo's own seed for a\n"
    "                start at MS (MS / 1000, rounded to nearest, ties to even)\n"
    "  --frames N    write N frames, 1 to 1000000, starting at MS, into the folder DIR\n"
    "                (made if missing) as frame-00000.png, frame-00001.png, ...\n"
    "  --fps F       frames per second of the sequence, above 0 and up to 1000 (default 30);\n"
    "                the clock wraps after 4294967295 as the system's does\n"
    "  -o, --output  the PNG file, or with --frames the folder\n"
    "  -h, --help    show this help\n"
    "\n"
    "Files are written under a temporary name and renamed into place, so a file is\n"
    "either complete or absent. Exit status: 0 done, 1 a file could not be written,\n"
    "2 bad arguments.\n";

// The optional fields keep "not given" apart from any value: main() then derives the seed from
// at_ms, and parse() can refuse a rate without a frame count.
struct Request {
  std::uint32_t at_ms = 0;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> frames;
  std::optional<double> fps;  // frames per second, 30 unless given
  std::string output;
};

// Does not return, so callers may use a value after their check without another branch.
[[noreturn]] void usage_error(const std::string& problem) {
  std::fprintf(stderr, "kelpforge-capture: %s (see --help)\n", problem.c_str());
  std::exit(2);
}

// A whole decimal number, digits only, from 0 to `largest`.
std::optional<std::uint64_t> whole_number(const char* text, std::uint64_t largest) {
  // strtoull alone would take leading spaces and signs, and would turn "-1" into a huge number.
  if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) {
    return std::nullopt;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would be
  // mistaken for its own.
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || value > largest) return std::nullopt;
  return value;
}

// `largest` must fit in 32 bits, since the result is narrowed. With --frames 0 the number parses,
// falls below the smallest value 1, and the program ends with status 2.
std::uint32_t whole_option(const char* name, const char* text, std::uint64_t smallest,
                           std::uint64_t largest) {
  const auto value = whole_number(text, largest);
  if (!value || *value < smallest) {
    usage_error(std::string(name) + " takes a whole number from " + std::to_string(smallest) +
                " to " + std::to_string(largest) + ", not '" + text + "'");
  }
  return static_cast<std::uint32_t>(*value);
}

Request parse(int argc, char** argv) {
  static const option options[] = {{"at", required_argument, nullptr, 'a'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"frames", required_argument, nullptr, 'n'},
                                   {"fps", required_argument, nullptr, 'f'},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  Request request;
  bool have_at = false;
  opterr = 0;  // every complaint is ours, on one line
  // The leading colon makes getopt_long return ':' for a missing value, apart from '?' for an
  // unknown option.
  for (int option; (option = getopt_long(argc, argv, ":o:h", options, nullptr)) != -1;) {
    switch (option) {
      case 'a':
        request.at_ms = whole_option("--at", optarg, 0, 0xffffffffu);
        have_at = true;
        break;
      case 's':
        request.seed = whole_option("--seed", optarg, 0, 0xffffffffu);
        break;
      case 'n':
        request.frames = whole_option("--frames", optarg, 1, 1000000);
        break;
      case 'f': {
        char* end = nullptr;
        const double fps = std::strtod(optarg, &end);
        // Stated as a negated range so that "nan", which strtod accepts and which fails every
        // comparison, is refused as well.
        if (end == optarg || *end != '\0' || !(fps > 0 && fps <= 1000)) {
          usage_error(std::string("--fps takes a number above 0 and up to 1000, not '") + optarg +
                      "'");
        }
        request.fps = fps;
        break;
      }
      case 'o':
        request.output = optarg;
        break;
      case 'h':
        std::fputs(USAGE, stdout);
        std::exit(0);
      case ':':
        // A value can be missing only after the last word, so optind - 1 is the option itself.
        usage_error(std::string(argv[optind - 1]) + " needs a value");
      default:
        usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  // GNU getopt moves words that are not options to the end, so the first of them stands at optind.
  if (optind < argc) usage_error(std::string("unexpected argument '") + argv[optind] + "'");
  if (!have_at) usage_error("--at MS is required");
  if (request.output.empty()) usage_error("-o FILE is required");
  if (!request.frames && request.fps) usage_error("--fps goes with --frames");
  return request;
}

void show_progress(std::uint32_t done, std::uint32_t total) {
  constexpr int width = 40;
  // 30 of 120 frames fill 30 * 40 / 120 = 10 places and leave 30 blank. `total` must not be 0,
  // which parse() ensures by taking frame counts from 1.
  const int filled = static_cast<int>(static_cast<std::uint64_t>(done) * width / total);
  // The carriage return redraws the bar over the previous one; the precision cuts the string of 40
  // marks to length, and the padded empty string fills the rest.
  std::fprintf(stderr, "\r[%.*s%*s] %u/%u frames", filled,
               "########################################", width - filled, "", done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Needs request.frames to be set, which main() checks, and returns the program's exit status. The
// first failure ends the sequence; frames already written stay.
int write_sequence(const Request& request, DemoFrames& frames) {
  // Trailing slashes go because the file names below begin with one; a lone "/" is kept.
  std::string folder = request.output;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Makes the last folder of the path only, so a missing parent is an error, while an existing
  // folder is reused.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "kelpforge-capture: cannot make folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::uint32_t total = *request.frames;
  // Numbers are as wide as the last index, so names sort in frame order: 100000 frames end at
  // 99999 and need 5 digits, 1000000 end at 999999 and need 6.
  const int digits = std::max(5, static_cast<int>(std::to_string(total - 1).size()));
  const bool terminal = isatty(STDERR_FILENO);
  for (std::uint32_t k = 0; k < total; ++k) {
    // Each frame at the nearest millisecond; the 32-bit clock wraps as it would.
    const auto offset =
        static_cast<std::uint64_t>(std::llround(k * 1000.0 / request.fps.value_or(30)));
    // The offset is worked out from k, not added up, so rounding does not build up: at 30 a second
    // it runs 0, 33, 67, 100. Narrowing the 64-bit sum makes the wrap: 4294967290 + 33 becomes 27.
    const auto clock_ms = static_cast<std::uint32_t>(request.at_ms + offset);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%0*u.png", digits, k);
    const std::string error = write_png(folder + name, frames.at(clock_ms), 320, 240);
    if (!error.empty()) {
      // Leaves the unfinished progress line, so the message starts on a line of its own.
      if (terminal) std::fputc('\n', stderr);
      std::fprintf(stderr, "kelpforge-capture: %s\n", error.c_str());
      return 1;
    }
    if (terminal) show_progress(k + 1, total);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Request request = parse(argc, argv);
  // One seed serves the whole sequence, as the demo reads its own once at start-up. Without
  // --seed, a start at 2500 ms gives 2, the tie going to the even number.
  DemoFrames frames(request.seed.value_or(texture_seed(request.at_ms)));
  if (request.frames) return write_sequence(request, frames);
  const std::string error = write_png(request.output, frames.at(request.at_ms), 320, 240);
  if (!error.empty()) {
    std::fprintf(stderr, "kelpforge-capture: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
