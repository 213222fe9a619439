// The capture tool's video writing against its encoder alone: for each format
// at 1920 x 1080 and 3840 x 2160, the encoder fed frames made ready beforehand,
// beside the whole capture (drawing, placing, converting, encoding, writing)
// of the same frames, in one run. The ratio is what the tool's own work adds.
// Then its GIF beside the .mp4 of the same frames at the same size, and its PNG
// sequence beside one core writing each file at libpng's default settings.
// Then what the encoders' fixed thread counts cost against as many threads as
// the encoders take on this machine, and each format's peak memory at 8K.
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo_frames.h"
#include "gif_file.h"
#include "png_file.h"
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

// The encoder alone: frames placed and converted beforehand; on its fixed
// number of threads, or on `threads`.
double encoder_alone(const Case& c, const Size& size, DemoFrames& demo, const fs::path& file,
                     std::optional<int> threads = std::nullopt) {
  VideoFile video;
  if (auto error = video.open(file, c.format, size.width, size.height, {60, 1}, threads);
      !error.empty()) {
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

std::uintmax_t bytes_in(const fs::path& path) {
  if (!fs::is_directory(path)) return fs::file_size(path);
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(path)) bytes += entry.file_size();
  return bytes;
}

// The tool's GIF of `frames` frames at 25 frames/s: drawn, placed, coded on
// every core, written.
double whole_gif(const Size& size, DemoFrames& demo, const fs::path& file) {
  const GifPalette palette(demo.texture());
  GifFile gif;
  if (auto error = gif.open(file, size.width, size.height, {25, 1}, palette); !error.empty()) {
    fail(error);
  }
  const auto start = Clock::now();
  const std::string error = write_gif_frames(
      gif, static_cast<std::uint32_t>(size.frames),
      [&](std::uint32_t k) { return demo.at(reading(static_cast<int>(k))); }, [] {});
  if (!error.empty()) fail(error);
  if (auto finished = gif.finish(); !finished.empty()) fail(finished);
  return seconds_since(start);
}

double whole_mp4(const Size& size, DemoFrames& demo, const fs::path& file) {
  return whole_capture({"mp4", VideoFormat::mp4}, size, demo, file);
}

void gif_beside_mp4(int repeats, DemoFrames& demo, const fs::path& folder) {
  std::printf(
      "\n| screen  | frames | GIF           | .mp4          | GIF / .mp4 | GIF size | .mp4 "
      "size |\n");
  std::printf(
      "|---------|-------:|--------------:|--------------:|-----------:|---------:|---------:"
      "|\n");
  for (const Size& size : {Size{320, 240, 125}, Size{640, 480, 125}}) {
    std::vector<double> gif, mp4, ratios;
    const fs::path gif_file = folder / "bench.gif", mp4_file = folder / "bench.mp4";
    for (int run = 0; run < repeats; ++run) {
      if (run % 2 == 0) {
        gif.push_back(whole_gif(size, demo, gif_file));
        mp4.push_back(whole_mp4(size, demo, mp4_file));
      } else {
        mp4.push_back(whole_mp4(size, demo, mp4_file));
        gif.push_back(whole_gif(size, demo, gif_file));
      }
      ratios.push_back(gif.back() / mp4.back());
    }
    std::printf(
        "| %3dx%-3d | %6d | %7.3f s %3.0f/s | %7.3f s %3.0f/s | %10.3f | %5.1f MB | %5.2f MB |\n",
        size.width, size.height, size.frames, median(gif), size.frames / median(gif), median(mp4),
        size.frames / median(mp4), median(ratios), bytes_in(gif_file) / 1e6,
        bytes_in(mp4_file) / 1e6);
    std::fflush(stdout);
  }
}

// One core at libpng's defaults (zlib level 6, all five filters tried on each
// row): how the tool wrote a sequence before.
double one_core_sequence(int frames, DemoFrames& demo, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto start = Clock::now();
  for (int k = 0; k < frames; ++k) {
    const std::uint32_t* frame = demo.at(reading(k));
    std::vector<png_byte> rgb;
    for (int i = 0; i < 320 * 240; ++i) {
      rgb.insert(rgb.end(),
                 {static_cast<png_byte>(frame[i] >> 16), static_cast<png_byte>(frame[i] >> 8),
                  static_cast<png_byte>(frame[i])});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 240;
    image.format = PNG_FORMAT_RGB;
    const fs::path file = folder / ("frame-" + std::to_string(k) + ".png");
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || !png_image_write_to_stdio(&image, out, 0, rgb.data(), 0, nullptr)) {
      fail("cannot write " + file.string());
    }
    fsync(fileno(out));
    std::fclose(out);
  }
  return seconds_since(start);
}

double tool_sequence(int frames, DemoFrames& demo, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto start = Clock::now();
  const std::string error = write_png_sequence(
      static_cast<std::uint32_t>(frames), 320, 240,
      [&](std::uint32_t k) { return (folder / ("frame-" + std::to_string(k) + ".png")).string(); },
      [&](std::uint32_t k) { return demo.at(reading(static_cast<int>(k))); }, [] {});
  if (!error.empty()) fail(error);
  return seconds_since(start);
}

void sequence_beside_one_core(int repeats, DemoFrames& demo, const fs::path& folder) {
  constexpr int frames = 600;
  std::vector<double> before, now, ratios;
  std::uintmax_t before_bytes = 0, now_bytes = 0;
  for (int run = 0; run < repeats; ++run) {
    if (run % 2 == 0) {
      before.push_back(one_core_sequence(frames, demo, folder / "before"));
      now.push_back(tool_sequence(frames, demo, folder / "now"));
    } else {
      now.push_back(tool_sequence(frames, demo, folder / "now"));
      before.push_back(one_core_sequence(frames, demo, folder / "before"));
    }
    ratios.push_back(before.back() / now.back());
    before_bytes = bytes_in(folder / "before");
    now_bytes = bytes_in(folder / "now");
  }
  std::printf(
      "\n| PNG sequence, 320x240 | frames | one core, level 6, all filters | tool (%u cores, "
      "level 4, Sub/Up) | faster | larger |\n",
      std::max(1u, std::thread::hardware_concurrency()));
  std::printf(
      "|-----------------------|-------:|-------------------------------:|------------------"
      "------------:|-------:|-------:|\n");
  std::printf(
      "| %-21s | %6d | %9.2f s %4.0f/s %5.1f MB | %9.2f s %4.0f/s %5.1f MB | %5.1f x | %+5.1f %% "
      "|\n",
      "", frames, median(before), frames / median(before), before_bytes / 1e6, median(now),
      frames / median(now), now_bytes / 1e6, median(ratios),
      100.0 * (double(now_bytes) / double(before_bytes) - 1));
  std::fflush(stdout);
}

// The fixed thread counts (the same bytes on any machine) against the encoder's
// own choice for this machine's cores (0), which the tool took before.
void fixed_threads_beside_machine(int repeats, DemoFrames& demo, const fs::path& folder) {
  std::printf(
      "\n| format              | screen    | frames | machine's threads | fixed threads | "
      "speed kept |\n");
  std::printf(
      "|---------------------|-----------|-------:|------------------:|--------------:|"
      "-----------:|\n");
  const Case cases[] = {{"mp4 (x264 veryfast)", VideoFormat::mp4},
                        {"webm (VP9 realtime)", VideoFormat::webm}};
  for (const Case& c : cases) {
    const Size size{1920, 1080, 120};
    const fs::path file = folder / (c.format == VideoFormat::mp4 ? "threads.mp4" : "threads.webm");
    std::vector<double> machine, fixed, kept;
    for (int run = 0; run < repeats; ++run) {
      if (run % 2 == 0) {
        machine.push_back(encoder_alone(c, size, demo, file, 0));
        fixed.push_back(encoder_alone(c, size, demo, file));
      } else {
        fixed.push_back(encoder_alone(c, size, demo, file));
        machine.push_back(encoder_alone(c, size, demo, file, 0));
      }
      kept.push_back(machine.back() / fixed.back());
    }
    std::printf("| %-19s | %4dx%-4d | %6d | %10.2f s %3.0f/s | %6.2f s %3.0f/s | %8.0f %% |\n",
                c.name, size.width, size.height, size.frames, median(machine),
                size.frames / median(machine), median(fixed), size.frames / median(fixed),
                100 * median(kept));
    std::fflush(stdout);
  }
}

// The tool itself, run as a user runs it: its peak resident memory, from the
// kernel's count for the child.
long peak_kb_of(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(KELPFORGE_CAPTURE_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KELPFORGE_CAPTURE_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("kelpforge-capture failed");
  return usage.ru_maxrss;
}

void memory_at_8k(const fs::path& folder) {
  std::printf("\n| output at 7680x4320 | frames | peak resident memory |\n");
  std::printf("|---------------------|-------:|---------------------:|\n");
  for (const std::string output : {"big.mkv", "big.mp4", "big.webm", "big.gif", "big/"}) {
    const bool sequence = output.back() == '/';
    const int frames = sequence ? 20 : 60;  // 2 s at 30 frames/s
    const long kb = peak_kb_of({"--at", "1500", "--frames", std::to_string(frames), "--size",
                                "7680x4320", "-o", (folder / output).string()});
    fs::remove_all(folder / output);
    std::printf("| %-19s | %6d | %15.2f GB |\n", output.c_str(), frames, kb / 1e6 * 1.024);
    std::fflush(stdout);
  }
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
  gif_beside_mp4(repeats, demo, folder);
  sequence_beside_one_core(repeats, demo, folder);
  fixed_threads_beside_machine(repeats, demo, folder);
  memory_at_8k(folder);
  fs::remove_all(folder);
  return 0;
}
