// kelpforge-capture: renders, without any display, exactly the frames the demo
// shows at given clock readings, and writes them as PNG files or as a video.
#include <dirent.h>
#include <getopt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_frames.h"
#include "gif_file.h"
#include "png_file.h"
#include "temporary_file.h"
#include "texture.h"
#include "video_format.h"
#if KELPFORGE_VIDEO
#include "video_capture.h"
#include "video_file.h"
#endif

namespace {

// Turns a command line into exact tunnel frames, written as PNG files, a GIF or a video. parse
// checks the options and settles them into one Request, refusing bad ones with exit status 2
// before any output is made. main then installs the stop handling, clears hidden files of earlier
// runs and hands the Request and a DemoFrames to the writer for the chosen kind. A sequence, GIF
// or video pulls frame k through a FrameSource, which may wait for its time, and reports to a
// Progress line. That line's state is shared, under a lock, with the thread that takes a stop
// signal.
constexpr const char* USAGE_TOP =
    "Usage: kelpforge-capture --at MS [--seed N] [--size WxH] -o FILE.png\n"
    "       kelpforge-capture --at MS [--seed N] --frames N [--fps F] [--size WxH] -o DIR/\n"
    "       kelpforge-capture --at MS [--seed N] (--frames N | --seconds S) [--fps F]\n"
    "                         [--size WxH] -o FILE.gif\n"
    "       kelpforge-capture --at MS [--seed N] (--frames N | --seconds S) [--fps F]\n"
    "                         [--size WxH] -o FILE.mkv|.mp4|.webm|.y4m\n"
    "\n"
    "Renders the Kelpforge tunnel exactly as the demo shows it when the clock reads MS\n"
    "milliseconds since system start, and writes PNG files, an animated GIF or a video\n"
    "of the frames placed as the demo places them on a W x H screen. No display is\n"
    "needed.\n"
    "\n"
    "  --at MS       clock reading, 0 to 4294967295 milliseconds\n"
    "  --seed N      texture seed, 0 to 4294967295; by default the demo's own seed for a\n"
    "                start at MS (MS / 1000, rounded to nearest, ties to even)\n"
    "  --frames N    write N frames, 1 to 1000000, starting at MS: into the folder DIR\n"
    "                (made if missing) as frame-00000.png, frame-00001.png, ..., or as\n"
    "                a GIF or a video; frame k is the one at MS + k * 1000 / F ms,\n"
    "                rounded to nearest, the clock wrapping after 4294967295 as the\n"
    "                system's does\n"
    "  --seconds S   the same as --frames S * F, for a GIF or a video\n"
    "  --fps F       frames per second, 0.000001 up to 1000 (default 30); a video\n"
    "                keeps it as the fraction written (29.97 is 2997/100); a GIF\n"
    "                takes 0.01 to 50\n"
    "  --size WxH    the screen, from 320x240 up to 7680x4320, even for a video. The\n"
    "                frame is scaled up by the largest whole factor that fits and\n"
    "                centred on black. By default 320x240 (the frame itself) for PNG\n"
    "                files and a GIF, 1920x1080 for a video\n"
    "  -o, --output  the PNG file, with --frames the folder, the GIF or the video;\n"
    "                - is standard output (a pipe or a file, not a terminal), which\n"
    "                needs --format\n"
    "  --format F    png, gif, mkv, mp4, webm or y4m, for -o - or instead of the\n"
    "                extension; with --frames, png writes the PNG files one after\n"
    "                another, as ffmpeg -f image2pipe reads them\n"
    "  --realtime    paces the frames to the clock, F a second\n"
    "  -n, --no-clobber  refuses an output that exists\n"
    "  --overwrite   into a folder that holds frame-*.png files this run would not\n"
    "                write, removes them once the new sequence is whole\n"
    "  -q, --quiet   no progress line\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "\n";

// The help comes in pieces because its middle depends on the build: parse prints USAGE_TOP, this
// text, then USAGE_VIDEO or USAGE_NO_VIDEO, then USAGE_END. A blank line ends each of the first
// three, so any choice joins up cleanly.
constexpr const char* USAGE_PICTURES =
    "PNG files keep every pixel exactly. A sequence is encoded on all the machine's\n"
    "cores; each file is renamed into place whole, in frame order.\n"
    "\n"
    "A .gif loops for ever, for pages and chats that show no video. Its one palette\n"
    "of 256 colours is made from the texture (which has about 450, on one ramp from\n"
    "black to light blue), so no frame flickers; delays in hundredths of a second\n"
    "keep the rate exactly (30 frames/s: 3, 3, 4, ...), and a frame equal to the one\n"
    "before lengthens that one. 5 s at 25 frames/s make about 9.7 MB at 320x240\n"
    "and 24 MB at 640x480.\n"
    "\n";

// The factors named here are the largest whole ones that fit: 1920x1080 gives min(1920 / 320, 1080
// / 240) = min(6, 4) = 4, and 3840x2160 gives min(12, 9) = 9, which is odd.
constexpr const char* USAGE_VIDEO =
    "Videos, by the file's extension:\n"
    "  .mkv   FFV1 in Matroska: lossless, every pixel exactly the demo's (for\n"
    "         archiving and editing; about 100 MB per 10 s of 1080p at 60 fps)\n"
    "  .mp4   H.264 High profile, 4:2:0, BT.709: plays everywhere\n"
    "  .webm  VP9, 4:2:0, BT.709: for web pages\n"
    "  .y4m   YUV4MPEG2, 4:4:4 (C444), BT.709, uncompressed: what mpv, ffmpeg and\n"
    "         x264 read from a pipe (8-bit Y'CbCr, so close to the frames, not exact)\n"
    "For .mp4 and .webm the frame's offsets are rounded down to even. With an even\n"
    "factor every 2 x 2 chroma block then lies inside one frame pixel, so the 4:2:0\n"
    "subsampling bleeds no colour: prefer such sizes, as 1920x1080 (factor 4) or\n"
    "2560x1440 (6). At 3840x2160 (9) colours blend where two frame pixels meet.\n"
    "\n";

// Printed in place of USAGE_VIDEO when KELPFORGE_VIDEO is 0; parse then refuses a video output as
// well.
constexpr const char* USAGE_NO_VIDEO =
    "This build of kelpforge-capture was made without FFmpeg's libraries and writes\n"
    "no videos; -o FILE.mkv|.mp4|.webm is refused. PNG files and GIFs need none.\n"
    "\n";

// The exit statuses listed here are a contract with scripts: usage_error exits with 2 and failed
// returns 1, so a change to either must be made here too.
constexpr const char* USAGE_END =
    "Files are written under a temporary name and renamed into place, so a file is\n"
    "either complete or absent, and one that stood under its name stays as it was\n"
    "until then; an existing file keeps its mode, owner and group. A symbolic link is\n"
    "followed and stays. A device, a FIFO or a socket is written straight. A file\n"
    "with other hard links, or in a folder the user may not write, is written whole\n"
    "elsewhere first, then copied into place.\n"
    "\n"
    "Ctrl+C (SIGINT), SIGTERM, SIGHUP (the terminal closed), Ctrl+\\ (SIGQUIT) and\n"
    "SIGPIPE stop at once and leave no partial file; a stop once the output is\n"
    "complete exits 0. SIGKILL cannot be caught and may leave a hidden\n"
    ".kelpforge-XXXXXX file, which the next run into that folder removes. Exit\n"
    "status: 0 done, 1 a file could not be written, 2 bad arguments, 128 + the\n"
    "signal's number when stopped (130 Ctrl+C, 129 SIGHUP, 131 SIGQUIT, 141\n"
    "SIGPIPE), and 130 for SIGTERM.\n";

// The whole run as parse leaves it; the writers take it as const. The optionals keep "not given"
// apart from a value equal to the default, which the checks on option combinations need.
struct Request {
  std::uint32_t at_ms = 0;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> frames;
  std::optional<double> seconds;
  // The default of 30 stands in two places, in value_or(30) where this is read and in the initial
  // value of rate. Change them together, or the frames' clock readings and the rate given to the
  // file part ways.
  std::optional<double> fps;  // frames per second, 30 unless given
  FrameRate rate{30, 1};      // the same, as a fraction
  std::optional<std::pair<int, int>> size;
  std::string output;
  // Video and gif are not both set; with neither, the output is PNG. Code that tests
  // request.frames alone cannot tell the kinds apart, since GIFs and videos have a frame count
  // too.
  std::optional<VideoFormat> video;
  bool gif = false;
  std::string format;  // --format, lower case
  bool to_stdout = false;
  bool endless = false;  // -o - with no length: until the reader goes
  bool realtime = false;
  bool no_clobber = false;
  bool overwrite = false;
  bool quiet = false;
};

// A number as given, without trailing zeros: 60, 29.97.
std::string optarg_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Every refusal of a request ends here, also those found after parse, such as old frames in the
// folder. It leaves through std::exit, so the destructors of the caller's local objects do not
// run.
[[noreturn]] void usage_error(const std::string& problem) {
  std::fprintf(stderr, "kelpforge-capture: %s (see --help)\n", problem.c_str());
  std::exit(2);
}

// A whole decimal number, digits only, from 0 to `largest`.
std::optional<std::uint64_t> whole_number(const char* text, std::uint64_t largest) {
  // strtoull itself would take leading spaces and a sign, and turn "-1" into a huge number, so the
  // digits are checked first. A null text is allowed, because terminal_columns passes getenv's
  // result straight in.
  if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) {
    return std::nullopt;
  }
  // strtoull reports a number beyond 64 bits only through errno, which it leaves alone on success;
  // a stale ERANGE would otherwise refuse a good number.
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || value > largest) return std::nullopt;
  return value;
}

// A decimal number as a person writes it: digits, and with `fraction` a point
// and more digits. No sign, space, exponent or hexadecimal, on any option.
std::optional<double> decimal_number(const char* text, bool fraction) {
  const std::size_t whole = std::strspn(text, "0123456789");
  std::size_t length = whole;
  if (fraction && text[length] == '.') {
    // A point needs digits on both sides: "29.97" has 2 before it and 2 after, while "5." fails
    // here and ".5" fails below for want of a whole part.
    const std::size_t decimals = std::strspn(text + length + 1, "0123456789");
    if (decimals == 0) return std::nullopt;
    length += 1 + decimals;
  }
  if (whole == 0 || text[length] != '\0') return std::nullopt;
  return std::strtod(text, nullptr);
}

// Reads an option's number or ends the program with a message naming its range. The result is cut
// to 32 bits, so `largest` must not exceed 4294967295.
std::uint32_t whole_option(const char* name, const char* text, std::uint64_t smallest,
                           std::uint64_t largest) {
  const auto value = whole_number(text, largest);
  if (!value || *value < smallest) {
    usage_error(std::string(name) + " takes a whole number from " + std::to_string(smallest) +
                " to " + std::to_string(largest) + ", not '" + text + "'");
  }
  return static_cast<std::uint32_t>(*value);
}

// The fraction a frame rate stands for: the fewest decimal places that give the
// same number (29.97 is 2997/100), up to six.
FrameRate rate_of(double fps) {
  // Tries denominators 1, 10, 100 and so on until the rounded fraction gives back the very same
  // double. For 23.976 that is 23976/1000, which the common divisor 8 brings down to 2997/125.
  int denominator = 1;
  while (denominator < 1000000 && std::round(fps * denominator) / denominator != fps) {
    denominator *= 10;
  }
  // Fits an int, as parse caps the rate at 1000 and the denominator stops at 1000000: at most
  // 1000000000. The lowest rate, 0.000001, still gives a numerator of 1, so dividing by it is
  // defined.
  int numerator = static_cast<int>(std::lround(fps * denominator));
  const int common = std::gcd(numerator, denominator);
  return {numerator / common, denominator / common};
}

// W x H, from the frame's own size up to 8K; a video's must be even.
std::pair<int, int> size_option(const char* text) {
  const char* cross = std::strchr(text, 'x');
  // Without an x the width text is empty, which whole_number refuses, so "1920" ends in the same
  // message as a size out of range. A second x fails too, as the height takes digits only.
  const std::string width_text = cross ? std::string(text, cross) : "";
  const auto width = whole_number(width_text.c_str(), 7680);
  const auto height = cross ? whole_number(cross + 1, 4320) : std::nullopt;
  if (!width || !height || *width < 320 || *height < 240) {
    usage_error(std::string("--size takes a width and height from 320x240 up to 7680x4320, not '") +
                text + "'");
  }
  // Evenness is left to parse's final checks: the options come in any order, so whether the output
  // is a video may not be known yet.
  return {static_cast<int>(*width), static_cast<int>(*height)};
}

std::string lower_extension(const std::string& output) {
  // Looking for the last of either character keeps a dot in a folder's name from counting:
  // "run.1/out" finds the slash and has no extension, while "run.1/out.GIF" gives ".gif".
  const auto dot = output.find_last_of("./");
  if (dot == std::string::npos || output[dot] != '.') return "";
  std::string extension = output.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// What the file name's extension asks for: a video, or (none, .png, .gif, a
// folder) the PNG files or a GIF. Anything else is refused.
std::optional<VideoFormat> output_kind(const std::string& output) {
  if (const auto video = video_format_of(output)) return video;
  if (lower_extension(output) == ".gif") return std::nullopt;
  const auto slash = output.find_last_of('/');
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // An empty name is a path ending in a slash, so a folder. A dot in first place marks a hidden
  // name, not an extension. Both count as PNG output here.
  if (name.empty() || dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".png") {
    usage_error("-o '" + output + "': unknown extension " + name.substr(dot) +
                "; use .png, .gif, .mkv, .mp4, .webm, .y4m or a folder DIR/");
  }
  return std::nullopt;
}

// Works in two passes: the loop checks each option on its own, and the code after it checks how
// they go together, once all are known. A repeated option simply replaces the earlier value.
Request parse(int argc, char** argv) {
  // The last column is the code the switch below receives. Only o, n, q and h are also in the
  // short option string; the other letters are internal and cannot be typed as -a or -N.
  static const option options[] = {{"at", required_argument, nullptr, 'a'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {"frames", required_argument, nullptr, 'N'},
                                   {"seconds", required_argument, nullptr, 't'},
                                   {"fps", required_argument, nullptr, 'f'},
                                   {"size", required_argument, nullptr, 'z'},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"format", required_argument, nullptr, 'F'},
                                   {"realtime", no_argument, nullptr, 'R'},
                                   {"no-clobber", no_argument, nullptr, 'n'},
                                   {"overwrite", no_argument, nullptr, 'W'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  Request request;
  bool have_at = false;
  opterr = 0;  // every complaint is ours, on one line
  // The leading colon makes getopt_long return ':' for a missing value, so that case gets its own
  // message instead of falling in with unknown options.
  for (int option; (option = getopt_long(argc, argv, ":o:nqh", options, nullptr)) != -1;) {
    switch (option) {
      case 'a':
        request.at_ms = whole_option("--at", optarg, 0, 0xffffffffu);
        have_at = true;
        break;
      case 's':
        request.seed = whole_option("--seed", optarg, 0, 0xffffffffu);
        break;
      case 'N':
        request.frames = whole_option("--frames", optarg, 1, 1000000);
        break;
      case 't': {
        // Malformed text becomes 0, which the range check refuses, so one message covers both bad
        // form and bad range. A string of digits too long for a double becomes infinity and fails
        // the upper bound.
        const double seconds = decimal_number(optarg, true).value_or(0);
        if (!(seconds > 0 && seconds <= 1000000)) {
          usage_error(std::string("--seconds takes a number above 0 and up to 1000000, not '") +
                      optarg + "'");
        }
        request.seconds = seconds;
        break;
      }
      case 'f': {
        const double fps = decimal_number(optarg, true).value_or(0);
        // A rate is kept as a fraction of at most six decimal places.
        if (!(fps >= 0.000001 && fps <= 1000)) {
          usage_error(std::string("--fps takes a number from 0.000001 up to 1000, not '") + optarg +
                      "'");
        }
        request.fps = fps;
        break;
      }
      case 'z':
        request.size = size_option(optarg);
        break;
      case 'o':
        request.output = optarg;
        break;
      case 'F':
        request.format = optarg;
        for (char& c : request.format)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (request.format != "png" && request.format != "gif" && request.format != "mkv" &&
            request.format != "mp4" && request.format != "webm" && request.format != "y4m") {
          usage_error(std::string("--format takes png, gif, mkv, mp4, webm or y4m, not '") +
                      optarg + "'");
        }
        break;
      case 'R':
        request.realtime = true;
        break;
      case 'n':
        request.no_clobber = true;
        break;
      case 'W':
        request.overwrite = true;
        break;
      case 'q':
        request.quiet = true;
        break;
      case 'V':
        std::fputs("kelpforge-capture " KELPFORGE_VERSION "\n", stdout);
        std::exit(0);
      case 'h':
        std::fputs(USAGE_TOP, stdout);
        std::fputs(USAGE_PICTURES, stdout);
        std::fputs(KELPFORGE_VIDEO ? USAGE_VIDEO : USAGE_NO_VIDEO, stdout);
        std::fputs(USAGE_END, stdout);
        std::exit(0);
      case ':':
        usage_error(std::string(argv[optind - 1]) + " needs a value");
      default:
        usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  // getopt_long moves arguments that are not options to the end, so whatever is left from optind
  // on belongs to no option, wherever it stood on the command line.
  if (optind < argc) usage_error(std::string("unexpected argument '") + argv[optind] + "'");
  if (!have_at) usage_error("--at MS is required");
  if (request.output.empty()) usage_error("-o FILE is required");
  if (request.no_clobber && request.overwrite) {
    usage_error("--no-clobber and --overwrite say the opposite: give one");
  }
  request.to_stdout = request.output == "-";
  if (request.to_stdout) {
    if (request.format.empty()) {
      usage_error(
          "-o - needs --format png, gif, mkv, mp4, webm or y4m (standard output has no name)");
    }
    if (isatty(STDOUT_FILENO)) {
      usage_error("-o -: standard output is a terminal; send it to a pipe or a file");
    }
  }
  // --format overrules the file's name, and output_kind with its refusal of unknown extensions is
  // then not consulted: with --format gif, "-o clip.tmp" is accepted as a GIF.
  if (!request.format.empty()) {
    request.video = video_format_of("." + request.format);
    request.gif = request.format == "gif";
  } else {
    request.video = output_kind(request.output);
    request.gif = !request.video && lower_extension(request.output) == ".gif";
  }
  // PNG is left out because without a length it means one single picture, also on standard output.
  // The other formats run until the reader goes.
  if (request.to_stdout && !request.frames && !request.seconds && request.format != "png") {
    request.endless = true;
  }
  // Catches "--frames 10 -o out.png", which would otherwise make a folder called out.png. Dropping
  // the 4 characters of the extension gives the folder the message proposes, "out/".
  if (request.frames && !request.gif && !request.video && !request.to_stdout &&
      request.output.back() != '/' && lower_extension(request.output) == ".png") {
    usage_error("-o '" + request.output + "': --frames writes a sequence into a folder; use -o " +
                request.output.substr(0, request.output.size() - 4) + "/");
  }
  if (request.frames && request.seconds)
    usage_error("--frames and --seconds say the same: give one");
  if (request.gif) {
    if (!request.frames && !request.seconds && !request.endless) {
      usage_error("a GIF needs --frames N or --seconds S");
    }
    if (request.fps && *request.fps > GIF_HIGHEST_RATE) {
      usage_error("-o '" + request.output +
                  "': a GIF plays at most 50 frames/s (it counts delays in hundredths of a "
                  "second, and browsers play a delay under 2 as 10), not " +
                  optarg_text(*request.fps));
    }
    if (request.fps && *request.fps < GIF_LOWEST_RATE) {
      usage_error("-o '" + request.output + "': a GIF plays at least 0.01 frames/s, not " +
                  optarg_text(*request.fps));
    }
  } else if (request.video) {
    // An ordinary if rather than #if, so the check is compiled in both kinds of build. It is what
    // keeps a build without write_video from reaching main's later steps with a video request.
    if (!KELPFORGE_VIDEO) {
      usage_error("-o '" + request.output +
                  "': this kelpforge-capture was built without FFmpeg's libraries and writes no "
                  "videos");
    }
    if (!request.frames && !request.seconds && !request.endless) {
      usage_error("a video needs --frames N or --seconds S");
    }
    // MP4 counts a sample's duration in 32 bits of its track's ticks, which
    // FFmpeg keeps at 10000 a second or more: a frame may last at most a day.
    if (*request.video == VideoFormat::mp4 && request.fps && *request.fps < 0.00001) {
      usage_error("-o '" + request.output + "': an MP4 takes at least 0.00001 frames/s, not " +
                  optarg_text(*request.fps));
    }
    // Only a size given by the user is checked; the default for a video, 1920x1080, is even
    // already.
    if (request.size && (request.size->first % 2 || request.size->second % 2)) {
      usage_error("--size for a video takes an even width and height, not " +
                  std::to_string(request.size->first) + "x" + std::to_string(request.size->second));
    }
  } else {
    if (request.seconds) {
      usage_error("--seconds goes with a GIF or a video output (.gif, .mkv, .mp4, .webm, .y4m)");
    }
  }
  if (!request.frames && !request.seconds && !request.endless && request.fps) {
    usage_error("--fps goes with --frames");
  }
  if (request.realtime && !request.frames && !request.seconds && !request.endless) {
    usage_error("--realtime goes with --frames, --seconds or an endless -o -");
  }
  // The largest 32-bit count stands for "no end", and Progress recognises it by this value. A real
  // count cannot be mistaken for it, since --frames and --seconds stop at 1000000.
  if (request.endless) request.frames = 0xffffffffu;
  if (request.fps) request.rate = rate_of(*request.fps);
  if (request.seconds) {
    // Rounded to whole frames: 2.5 s at 29.97 frames/s is 74.925, so 75 frames. A length under
    // half a frame, such as 0.01 s at 30, comes to 0 and is refused.
    const double frames = std::round(*request.seconds * request.fps.value_or(30));
    if (!(frames >= 1 && frames <= 1000000)) {
      usage_error("--seconds S times the frame rate makes " + std::to_string(llround(frames)) +
                  " frames; it must come to 1 to 1000000");
    }
    request.frames = static_cast<std::uint32_t>(frames);
  }
  return request;
}

// The clock reading of frame k: to the nearest millisecond, the 32-bit clock
// wrapping as the system's does.
std::uint32_t reading_of(const Request& request, std::uint32_t k) {
  // Worked out from k each time, not by adding a step to the last reading, so rounding does not
  // build up: at 30 frames/s the offsets are 0, 33, 67, 100.
  const auto offset =
      static_cast<std::uint64_t>(std::llround(k * 1000.0 / request.fps.value_or(30)));
  // The sum is made in 64 bits and then cut to 32, which is the wrap: 4294967290 + 33 = 4294967323
  // becomes 27.
  return static_cast<std::uint32_t>(request.at_ms + offset);
}

// Whether the progress line is open on the terminal: a stop ends it, from the
// thread that takes the signal. The line and its state change together under
// the lock, which a stop then keeps to the end, so that no redraw follows its
// newline; it waits a little for the lock, not for ever (a write to a terminal
// stopped by Ctrl+S blocks), and the flag then holds off any later redraw.
std::timed_mutex progress_lock;
// Changed under progress_lock, except when stop_progress_line has given up waiting for it. True
// only while the cursor stands after an unfinished line.
bool progress_line_open = false;
// Atomic because a stop sets it before it holds the lock.
std::atomic<bool> progress_stopped = false;

// Does not lock by itself: both callers deal with progress_lock first, and locking here would make
// them take it twice. Clearing the flag keeps a second call from adding an empty line.
void close_progress_line() {
  if (progress_line_open) {
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    progress_line_open = false;
  }
}

// The ordinary way to end the line, when the run goes on to print a message or leave. It releases
// the lock again, unlike a stop.
void end_progress_line() {
  const std::lock_guard guard(progress_lock);
  close_progress_line();
}

// Given to remove_temporaries_on_stop as the step that tidies the terminal. The flag is raised
// before the wait: should the wait time out, a redraw that gets the lock later still sees the flag
// and writes nothing.
void stop_progress_line() {
  progress_stopped = true;
  // Taken without a guard on purpose, so that it is not released on return; a guard would let
  // another thread redraw after the closing newline.
  [[maybe_unused]] const bool locked = progress_lock.try_lock_for(std::chrono::milliseconds(200));
  close_progress_line();
}

// The terminal's width: its own, else $COLUMNS, else 80.
int terminal_columns() {
  winsize size{};
  // A terminal can answer and still report 0 columns when its size was not set, so that answer
  // falls through to $COLUMNS as well.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const auto columns = whole_number(std::getenv("COLUMNS"), 10000); columns && *columns > 0) {
    return static_cast<int>(*columns);
  }
  return 80;
}

// A one-line progress display on a terminal: frames written of all, the rate,
// and the time left at that rate; redrawn at most ten times a second, never as
// wide as the terminal (a line that fills it would wrap at the last column).
class Progress {
 public:
  // With standard error sent to a file or a pipe nothing is drawn, since the line relies on a
  // carriage return and an erase sequence.
  explicit Progress(std::uint32_t total, bool quiet)
      : total_(total), shown_(!quiet && isatty(STDERR_FILENO)) {}
  // Covers returns that leave the line open, so the shell's prompt does not land on it. After a
  // finished or interrupted line it does nothing.
  ~Progress() { interrupt(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Draws the line for `done` frames. Reaching the total closes it for good, so calling it again
  // with the total is harmless, and the writers do so after finishing their file.
  void show(std::uint64_t done) {
    if (!shown_ || ended_) return;
    const bool last = done == total_;
    const auto now = std::chrono::steady_clock::now();
    // The last call passes whatever the time since the one before; otherwise the display could
    // stay short of the total.
    if (!last && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // A rate of 0 means nothing is known yet; both the rate and the time left are then dropped,
    // which also avoids dividing by it.
    const double rate = seconds > 0 ? done / seconds : 0;
    char counts[96];
    const bool endless = total_ == 0xffffffffu;
    int length = endless ? std::snprintf(counts, sizeof counts, "%llu frames",
                                         static_cast<unsigned long long>(done))
                         : std::snprintf(counts, sizeof counts, "%llu/%u frames",
                                         static_cast<unsigned long long>(done), total_);
    if (rate > 0) {
      length += std::snprintf(counts + length, sizeof counts - length, ", %.1f frames/s", rate);
    }
    if (rate > 0 && !endless) {
      // Rounded up, so the line does not show 0:00 while frames remain: 150 frames left at 30.0 a
      // second is 5 s, shown as 0:05.
      const auto left = static_cast<unsigned long long>(std::ceil((total_ - done) / rate));
      length += std::snprintf(counts + length, sizeof counts - length, ", %llu:%02llu left",
                              left / 60, left % 60);
    }
    // One column stays free. On 80 columns room is 79; "150/300 frames, 30.0 frames/s, 0:05 left"
    // takes 40, and the brackets and space 3, so the bar gets 36, of which 150 * 36 / 300 = 18 are
    // filled.
    const int room = terminal_columns() - 1;
    // The bar takes what the counts leave, up to 40; with less than 10, none.
    const int bar = endless ? 0 : std::min(40, room - length - 3);
    std::string line = "\r";
    if (bar >= 10) {
      const int filled = static_cast<int>(done * bar / total_);
      line += '[';
      line.append(static_cast<std::size_t>(filled), '#');
      line.append(static_cast<std::size_t>(bar - filled), ' ');
      line += "] ";
    }
    // On a narrow terminal the text is cut to the room there is, down to nothing, because a
    // wrapped line could not be redrawn by a carriage return.
    line.append(counts, static_cast<std::size_t>(std::clamp(length, 0, std::max(room, 0))));
    // No remains of a longer line before; at the end, the line is closed.
    line += last ? "\033[K\n" : "\033[K";
    bool broken_pipe = false;
    {
      // The check of the flag, the write and the new state form one step under the lock. Testing
      // progress_stopped earlier would let a stop slip in between the test and the write.
      const std::lock_guard guard(progress_lock);
      if (progress_stopped) return;
      broken_pipe = write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EPIPE;
      progress_line_open = !last && !broken_pipe;
    }
    // Called only after the block above has released the lock, which stop_progress_line wants as
    // well.
    if (broken_pipe) stop_for(SIGPIPE);
    if (last) ended_ = true;
  }

  // Before an error message, the line is ended.
  void interrupt() {
    // Marks the display as ended even when it was not shown, so a later show cannot draw below an
    // error message.
    if (shown_ && !ended_) end_progress_line();
    ended_ = true;
  }

 private:
  std::uint32_t total_;
  bool shown_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  // Begins at the clock's epoch rather than at the present, so the first call to show is drawn at
  // once instead of waiting out the 100 ms.
  std::chrono::steady_clock::time_point last_{};
};

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;

// Turns a writer's error text into the exit status main returns. Callers drop their unfinished
// file first, as this may end the process through stop_for.
[[nodiscard]] int failed(Progress& progress, const std::string& error) {
  // A reader that went away: the run ends as SIGPIPE would end it, quietly.
  const std::string broken = std::strerror(EPIPE);
  // The writers report errors only as text, so a broken pipe is known by its ending: the system's
  // own wording for EPIPE. A message that put anything after that wording would be reported as an
  // ordinary failure with status 1.
  if (error.size() >= broken.size() &&
      error.compare(error.size() - broken.size(), broken.size(), broken) == 0) {
    stop_for(SIGPIPE);
  }
  progress.interrupt();
  std::fprintf(stderr, "kelpforge-capture: %s\n", error.c_str());
  return 1;
}

// Frame k, at its time on the clock with --realtime.
class FrameSource {
 public:
  // Holds references only, so the request and the DemoFrames must outlive it; each writer keeps it
  // as a local beside them.
  FrameSource(const Request& request, DemoFrames& frames) : request_(request), frames_(frames) {}
  const std::uint32_t* operator()(std::uint32_t k) {
    if (request_.realtime) {
      std::this_thread::sleep_until(
          start_ + std::chrono::duration<double>(k * request_.rate.denominator /
                                                 static_cast<double>(request_.rate.numerator)));
    }
    return frames_.at(reading_of(request_, k));
  }

 private:
  const Request& request_;
  DemoFrames& frames_;
  // The zero point for --realtime, fixed when the object is made. Deadlines count from here and
  // not from the previous frame, so one late frame does not push back those after it. Setup done
  // after construction, such as opening the GIF, falls inside this time.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The names frame-NNNNN.png in `folder` that a sequence of `total` frames,
// numbered with `digits` digits, would not write.
std::vector<std::string> other_frames(const std::string& folder, std::uint32_t total, int digits) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  // A folder that cannot be opened, most often because it does not exist yet, counts as holding no
  // old frames; write_sequence makes it afterwards.
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // 11 is the shortest name that fits: 6 characters of "frame-", one of number, 4 of ".png". The
    // length is tested first, so the positions used after it exist.
    if (name.size() < 11 || name.rfind("frame-", 0) != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0) {
      continue;
    }
    // Takes what stands between prefix and extension: "frame-00012.png" has 15 characters, so 5
    // from position 6, "00012".
    const std::string number = name.substr(6, name.size() - 10);
    const auto k = whole_number(number.c_str(), 0xffffffffu);
    // With 10 frames and 5 digits, frame-00009.png will be overwritten and is not listed. Listed
    // are frame-00010.png (beyond the end), frame-0003.png (other width) and frame-abc.png (no
    // number), and --overwrite removes them all.
    if (!k || *k >= total || static_cast<int>(number.size()) != digits) names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the numbered PNG files, or the same pictures one after another to standard output. All
// refusals come before mkdir, so a refused run changes nothing in the file system.
int write_sequence(const Request& request, DemoFrames& frames) {
  std::string folder = request.output;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::uint32_t total = *request.frames;
  // Sized by the last index, not the count: 100000 frames end at 99999 and keep 5 digits, 100001
  // need 6. One width for all makes the names sort in frame order.
  const int digits = std::max(5, static_cast<int>(std::to_string(total - 1).size()));
  auto path_of = [&](std::uint32_t k) {
    if (request.to_stdout) return std::string("-");
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%0*u.png", digits, k);
    return folder + name;
  };
  std::vector<std::string> others;
  if (!request.to_stdout) {
    others = other_frames(folder, total, digits);
    if (!others.empty() && !request.overwrite) {
      usage_error(folder + "/ holds " + std::to_string(others.size()) +
                  " frame-*.png files that this run would not overwrite; give --overwrite to "
                  "remove them once the new sequence is whole, or another folder");
    }
    if (request.no_clobber) {
      // Checks every name before the first frame is written, so the run does not stop halfway at
      // an existing file. lstat makes a symbolic link count as existing even if its target does
      // not.
      for (std::uint32_t k = 0; k < total; ++k) {
        struct stat existing = {};
        if (lstat(path_of(k).c_str(), &existing) == 0) {
          usage_error("-o '" + request.output + "': " + path_of(k) +
                      " exists, and --no-clobber keeps it");
        }
      }
    }
    // An existing folder is the usual case for a repeated run, so EEXIST is no error.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "kelpforge-capture: cannot make folder %s: %s\n", folder.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const auto [width, height] = request.size.value_or(std::pair{FRAME_WIDTH, FRAME_HEIGHT});
  Progress progress(total, request.quiet);
  std::uint32_t done = 0;
  // When old frames are to be removed the count is one more than the files written, so the
  // sequence alone does not make the output complete; a stop during the removal is then not taken
  // for a finished run.
  if (!request.endless) complete_after_commits(total + (others.empty() ? 0 : 1));
  FrameSource source(request, frames);
  const std::string error = write_png_sequence(
      total, width, height, path_of, [&](std::uint32_t k) { return source(k); },
      [&] { progress.show(++done); });
  if (!error.empty()) return failed(progress, error);
  if (!others.empty()) {
    // The new sequence is whole: only now go the frames of the run before.
    for (const std::string& name : others) unlink((folder + "/" + name).c_str());
    // The old frames are gone, so the extra one in the count above is taken back.
    complete_after_commits(1);
  }
  return 0;
}

// The palette comes from the texture before any frame is drawn, so it does not depend on which
// frames are asked for. Each step runs only if the one before left the error empty.
int write_gif(const Request& request, DemoFrames& frames) {
  const auto [width, height] = request.size.value_or(std::pair{FRAME_WIDTH, FRAME_HEIGHT});
  const GifPalette palette(frames.texture());
  GifFile gif;
  const std::uint32_t total = *request.frames;
  Progress progress(total, request.quiet);
  if (!request.endless) complete_after_commits(1);
  FrameSource source(request, frames);
  std::string error = gif.open(request.output, width, height, request.rate, palette);
  if (error.empty()) {
    error = write_gif_frames(
        gif, total, [&](std::uint32_t k) { return source(k); },
        [&] { progress.show(gif.frames_written()); });
  }
  if (error.empty()) error = gif.finish();
  if (!error.empty()) {
    // Dropped before the error is reported, since failed may not come back when the reader has
    // gone.
    gif.abandon();
    return failed(progress, error);
  }
  // Closes the display at the full total, in case the last count reported while writing was lower.
  progress.show(total);
  return 0;
}

#if KELPFORGE_VIDEO
// Follows the same course as write_gif: open, frames, finish, and abandon on the first error. Its
// default screen differs, 1920x1080 instead of the frame's own 320x240.
int write_video(const Request& request, DemoFrames& frames) {
  const auto [width, height] = request.size.value_or(std::pair{1920, 1080});
  VideoFile video;
  if (!request.endless) complete_after_commits(1);
  std::string error = video.open(request.output, *request.video, width, height, request.rate);
  const std::uint32_t total = *request.frames;
  Progress progress(total, request.quiet);
  FrameSource source(request, frames);
  if (error.empty()) {
    error = write_frames(
        video, total, [&](std::uint32_t k) { return source(k); },
        [&] { progress.show(video.frames_written()); });
  }
  if (error.empty()) error = video.finish();
  if (!error.empty()) {
    video.abandon();
    return failed(progress, error);
  }
  progress.show(total);
  return 0;
}
#endif

// The folder a file output is written in, through a symbolic link at its name.
std::string folder_written(const Request& request) {
  // An empty result tells main that there is no folder to clear.
  if (request.to_stdout) return "";
  std::string path = request.output;
  // For a PNG sequence the output is itself the folder, and not a file inside one.
  if (!request.gif && !request.video && request.frames) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  char resolved[PATH_MAX];
  // A file that does not exist yet cannot be resolved, and its path is used as given: "out/a.gif"
  // gives "out", "a.gif" gives "." and "/a.gif" gives "/".
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const Request request = parse(argc, argv);
#if KELPFORGE_VIDEO
  if (request.video) {
    // Asked before the signal handling and the file are set up, so a missing encoder is reported
    // as a bad request with status 2 and not as a failed write.
    const std::string missing = VideoFile::check_encoder(*request.video);
    if (!missing.empty()) usage_error("-o '" + request.output + "': " + missing);
  }
#endif
  // Covers outputs that are one file. A PNG sequence has many names and checks them itself in
  // write_sequence.
  if (request.no_clobber && !request.to_stdout &&
      (request.gif || request.video || !request.frames)) {
    struct stat existing = {};
    if (lstat(request.output.c_str(), &existing) == 0) {
      usage_error("-o '" + request.output + "' exists, and --no-clobber keeps it");
    }
  }
  // Before any thread starts, so that every thread holds the signals, and
  // before any file may exist.
  remove_temporaries_on_stop(stop_progress_line);
  if (const std::string folder = folder_written(request); !folder.empty()) {
    if (const int removed = remove_abandoned_temporaries(folder); removed > 0) {
      std::fprintf(stderr,
                   "kelpforge-capture: removed %d hidden .kelpforge-XXXXXX file%s that a run "
                   "stopped by SIGKILL left in %s\n",
                   removed, removed == 1 ? "" : "s", folder.c_str());
    }
  }
  // The default seed follows from --at, so the same reading gives the same texture each time;
  // --seed replaces it.
  DemoFrames frames(request.seed.value_or(texture_seed(request.at_ms)));
#if KELPFORGE_VIDEO
  // The order of these tests matters: GIFs and videos carry a frame count too, so testing
  // request.frames first would send them to write_sequence.
  if (request.video) return write_video(request, frames);
#endif
  if (request.gif) return write_gif(request, frames);
  if (request.frames) return write_sequence(request, frames);
  const auto [width, height] = request.size.value_or(std::pair{FRAME_WIDTH, FRAME_HEIGHT});
  // What remains is a single PNG. It needs no FrameSource, as parse refuses --realtime without a
  // length.
  const std::vector<std::uint32_t> screen = placed_frame(frames.at(request.at_ms), width, height);
  complete_after_commits(1);
  const std::string error = write_png(request.output, screen.data(), width, height);
  if (!error.empty()) {
    // Only there because failed wants a Progress to interrupt; being quiet, it prints nothing.
    Progress none(1, true);
    return failed(none, error);
  }
  return 0;
}
