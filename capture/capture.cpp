// kelpforge-capture: renders, without any display, exactly the frames the demo
// shows at given clock readings, and writes them as PNG files, a GIF or a
// video. Here the pipeline: the request (capture_command_line.h), its frames
// (DemoFrames, paced to the clock with --realtime), and the writer of its
// format; the progress line and the stops are capture_progress.h's.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture_command_line.h"
#include "capture_progress.h"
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

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;

// The clock reading of frame k: to the nearest millisecond, the 32-bit clock
// wrapping as the system's does.
std::uint32_t reading_of(const Request& request, std::uint32_t k) {
  const auto offset =
      static_cast<std::uint64_t>(std::llround(k * 1000.0 / request.fps.value_or(30)));
  return static_cast<std::uint32_t>(request.at_ms + offset);
}

// Frame k, and with --realtime the time it is due on the clock: F a second
// from the start.
class FrameSource {
 public:
  FrameSource(const Request& request, DemoFrames& frames) : request_(request), frames_(frames) {}

  // Frame k, at once.
  const std::uint32_t* operator()(std::uint32_t k) { return frames_.at(reading_of(request_, k)); }

  // Frame k, no sooner than its time.
  const std::uint32_t* when_due(std::uint32_t k) {
    if (request_.realtime) std::this_thread::sleep_until(due(k));
    return (*this)(k);
  }

  // For the writers that pace their frames themselves: none without --realtime.
  DueTime pacing() const {
    if (!request_.realtime) return {};
    return [this](std::uint32_t k) { return due(k); };
  }

 private:
  std::chrono::steady_clock::time_point due(std::uint32_t k) const {
    return start_ +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(k * request_.rate.denominator /
                                             static_cast<double>(request_.rate.numerator)));
  }

  const Request& request_;
  DemoFrames& frames_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The names frame-NNNNN.png in `folder` that a sequence of `total` frames,
// numbered with `digits` digits, would not write.
std::vector<std::string> other_frames(const std::string& folder, std::uint32_t total, int digits) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() < 11 || name.rfind("frame-", 0) != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0) {
      continue;
    }
    const std::string number = name.substr(6, name.size() - 10);
    const auto k = whole_number(number.c_str(), 0xffffffffu);
    if (!k || *k >= total || static_cast<int>(number.size()) != digits) names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

int write_sequence(const Request& request, DemoFrames& frames) {
  std::string folder = request.output;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::uint32_t total = *request.frames;
  const int digits = std::max(5, static_cast<int>(std::to_string(total - 1).size()));
  const bool streamed = request.to_stdout || request.to_device;
  auto path_of = [&](std::uint32_t k) {
    if (streamed) return std::string("-");
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%0*u.png", digits, k);
    return folder + name;
  };
  std::vector<std::string> others;
  if (request.to_device) {
    // Opened once, as any writer opens it, for all the files: standard output
    // from now on.
    TemporaryFile device;
    std::string error = device.make(request.output);
    if (error.empty() && dup2(device.descriptor(), STDOUT_FILENO) < 0) error = std::strerror(errno);
    if (!error.empty()) {
      std::fprintf(stderr, "kelpforge-capture: cannot write %s: %s\n", request.output.c_str(),
                   error.c_str());
      return 1;
    }
  } else if (!request.to_stdout) {
    others = other_frames(folder, total, digits);
    if (!others.empty() && !request.overwrite) {
      usage_error(folder + "/ holds " + std::to_string(others.size()) +
                  " frame-*.png files that this run would not overwrite; give --overwrite to "
                  "remove them once the new sequence is whole, or another folder");
    }
    if (request.no_clobber) {
      for (std::uint32_t k = 0; k < total; ++k) {
        struct stat existing = {};
        if (lstat(path_of(k).c_str(), &existing) == 0) {
          usage_error("-o '" + request.output + "': " + path_of(k) +
                      " exists, and --no-clobber keeps it");
        }
      }
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "kelpforge-capture: cannot make folder %s: %s\n", folder.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const auto [width, height] = request.size.value_or(std::pair{FRAME_WIDTH, FRAME_HEIGHT});
  Progress progress(total, request.quiet);
  std::uint32_t done = 0;
  if (!request.endless) complete_after_commits(total + (others.empty() ? 0 : 1));
  FrameSource source(request, frames);
  const std::string error = write_png_sequence(
      total, width, height, path_of, [&](std::uint32_t k) { return source(k); },
      [&] { progress.show(++done); }, source.pacing());
  if (!error.empty() && request.to_device) {
    // Written through standard output, named as the user named it.
    const std::string stream = "cannot write -: ";
    return failed(progress, error.rfind(stream, 0) == 0 ? "cannot write " + request.output + ": " +
                                                              error.substr(stream.size())
                                                        : error);
  }
  if (!error.empty()) return failed(progress, error);
  if (!others.empty()) {
    // The new sequence is whole: only now go the frames of the run before.
    for (const std::string& name : others) unlink((folder + "/" + name).c_str());
    complete_after_commits(1);
  }
  return 0;
}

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
        [&] { progress.show(gif.frames_written()); }, source.pacing());
  }
  if (error.empty()) error = gif.finish();
  if (!error.empty()) {
    gif.abandon();
    return failed(progress, error);
  }
  progress.show(total);
  return 0;
}

#if KELPFORGE_VIDEO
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
        video, total, [&](std::uint32_t k) { return source.when_due(k); },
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
  if (request.to_stdout || request.to_device) return "";
  std::string path = request.output;
  if (!request.gif && !request.video && request.frames) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether two names are of one folder.
bool same_folder(const std::string& a, const std::string& b) {
  struct stat first = {};
  struct stat second = {};
  return !a.empty() && stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that every thread holds the signals and a stop at any
  // moment, even while the command line is read, ends the run as documented.
  stop_on_signals();
  const Request request = parse_capture_command_line(argc, argv);
#if KELPFORGE_VIDEO
  if (request.video) {
    const std::string missing = VideoFile::check_encoder(*request.video);
    if (!missing.empty()) usage_error("-o '" + request.output + "': " + missing);
  }
#endif
  if (request.no_clobber && !request.to_stdout &&
      (request.gif || request.video || !request.frames)) {
    struct stat existing = {};
    if (lstat(request.output.c_str(), &existing) == 0) {
      usage_error("-o '" + request.output + "' exists, and --no-clobber keeps it");
    }
  }
  // What runs stopped by SIGKILL left: in the output's folder, and in the
  // temporary folder the whole copies of files copied in place, whatever the
  // folder they were for.
  const std::string folder = folder_written(request);
  if (!folder.empty()) remove_what_killed_runs_left(folder);
  if (!same_folder(folder, temporary_folder())) remove_what_killed_runs_left(temporary_folder());
  DemoFrames frames(request.seed.value_or(texture_seed(request.at_ms)));
#if KELPFORGE_VIDEO
  if (request.video) return write_video(request, frames);
#endif
  if (request.gif) return write_gif(request, frames);
  if (request.frames) return write_sequence(request, frames);
  const auto [width, height] = request.size.value_or(std::pair{FRAME_WIDTH, FRAME_HEIGHT});
  const std::vector<std::uint32_t> screen = placed_frame(frames.at(request.at_ms), width, height);
  complete_after_commits(1);
  const std::string error = write_png(request.output, screen.data(), width, height);
  if (!error.empty()) {
    Progress none(1, true);
    return failed(none, error);
  }
  return 0;
}
