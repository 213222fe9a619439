// The capture tool's video writing against its encoder alone: for each format
// at 1920 x 1080 and 3840 x 2160, the encoder fed frames made ready beforehand,
// beside the whole capture (drawing, placing, converting, encoding, writing)
// of the same frames, in one run. The ratio is what the tool's own work adds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_frames.h"
#include "texture.h"
#include "video_capture.h"
#include "video_file.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Distinct readings, cycled: both runs encode the very same pictures.
constexpr int DISTINCT = 8;

std::uint32_t reading(int k) {
  return 1500 + static_cast<std::uint32_t>(k % DISTINCT) * 17;
}

struct Case {
  const char* name;
  VideoFormat format;
};

struct Size {
  int width, height, frames;
};

void fail(const std::string& error) {
  std::fprintf(stderr, "capture-bench: %s\n", error.c_str());
  std::exit(1);
}

// The encoder alone: frames placed and converted beforehand.
double encoder_alone(const Case& c, const Size& size, DemoFrames& demo, const fs::path& file) {
  VideoFile video;
  if (auto error = video.open(file, c.format, size.width, size.height, {60, 1}); !error.empty()) {
    fail(error);
  }
  std::vector<FramePointer> ready;
  for (int k = 0; k < DISTINCT; ++k) ready.push_back(video.prepare(demo.at(reading(k))));
  const auto start = Clock::now();
  for (int k = 0; k < size.frames; ++k) {
    if (auto error = video.encode(*ready[k % DISTINCT]); !error.empty()) fail(error);
  }
  if (auto error = video.finish(); !error.empty()) fail(error);
  return seconds_since(start);
}

// The whole capture of the same frames, as the tool makes them: drawn and
// placed on a second thread while the encoder takes the one before.
double whole_capture(const Case& c, const Size& size, DemoFrames& demo, const fs::path& file) {
  VideoFile video;
  if (auto error = video.open(file, c.format, size.width, size.height, {60, 1}); !error.empty()) {
    fail(error);
  }
  const auto start = Clock::now();
  const std::string error = write_frames(
      video, static_cast<std::uint32_t>(size.frames),
      [&](std::uint32_t k) { return demo.at(reading(static_cast<int>(k))); }, [] {});
  if (!error.empty()) fail(error);
  if (auto finished = video.finish(); !finished.empty()) fail(finished);
  return seconds_since(start);
}

// What one frame of the tool's own work costs: drawing, and placing and
// converting it for the encoder.
std::pair<double, double> own_work(const Case& c, const Size& size, DemoFrames& demo,
                                   const fs::path& file) {
  VideoFile video;
  if (auto error = video.open(file, c.format, size.width, size.height, {60, 1}); !error.empty()) {
    fail(error);
  }
  constexpr int runs = 50;
  auto start = Clock::now();
  for (int k = 0; k < runs; ++k) demo.at(reading(k));
  const double draw = seconds_since(start) / runs;
  start = Clock::now();
  for (int k = 0; k < runs; ++k) video.prepare(demo.at(reading(k)));
  const double prepare = seconds_since(start) / runs - draw;
  video.abandon();
  return {draw, prepare};
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  DemoFrames demo(texture_seed(1500));
  const Case cases[] = {{"mkv (FFV1)", VideoFormat::mkv},
                        {"mp4 (x264 veryfast)", VideoFormat::mp4},
                        {"webm (VP9 realtime)", VideoFormat::webm}};
  const Size sizes[] = {{1920, 1080, 120}, {3840, 2160, 48}};
  std::printf("median of %d runs; each pair of runs encodes the same frames\n\n", repeats);
  std::printf(
      "| format              | screen    | frames | encoder alone | whole capture | ratio |"
      " draw/frame | place+convert/frame |\n");
  std::printf(
      "|---------------------|-----------|-------:|--------------:|--------------:|------:|"
      "-----------:|--------------------:|\n");
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      const fs::path file =
          folder / (std::string("bench.") + (c.format == VideoFormat::mkv   ? "mkv"
                                             : c.format == VideoFormat::mp4 ? "mp4"
                                                                            : "webm"));
      std::vector<double> alone, whole, ratios;
      for (int run = 0; run < repeats; ++run) {
        // Taken in turn, so that neither always runs on a warm (or busy) machine.
        if (run % 2 == 0) {
          alone.push_back(encoder_alone(c, size, demo, file));
          whole.push_back(whole_capture(c, size, demo, file));
        } else {
          whole.push_back(whole_capture(c, size, demo, file));
          alone.push_back(encoder_alone(c, size, demo, file));
        }
        ratios.push_back(whole.back() / alone.back());
      }
      const auto [draw, prepare] = own_work(c, size, demo, file);
      std::printf(
          "| %-19s | %4dx%-4d | %6d | %8.2f s %3.0f/s | %8.2f s %3.0f/s | %5.3f | %7.3f ms |"
          " %16.3f ms |\n",
          c.name, size.width, size.height, size.frames, median(alone), size.frames / median(alone),
          median(whole), size.frames / median(whole), median(ratios), draw * 1e3, prepare * 1e3);
      std::fflush(stdout);
    }
  }
  fs::remove_all(folder);
  return 0;
}
