// The capture tool's live streams: each format with --realtime into a pipe, at
// 1, 30 and 240 frames/s on its default screen (320x240 for PNG and GIF,
// 1920x1080 for the videos), read as a player reads it. For each, how long
// after the start the first frame is whole at the reader, the latest any later
// frame comes after its time, and, once the reader goes, how long the tool
// takes to exit. The streams are read by tests/live_stream_reader.h.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "live_stream_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Format {
  const char* name;
  int fastest;  // frames/s: a GIF's delays keep at most 50
};

struct Delays {
  double first_ms = -1;  // from the start to the first frame whole at the reader
  double late_ms = 0;    // the most a later frame came after its time
  double exit_ms = -1;   // from the reader's going to the tool's exit
  int frames = 0;
};

Delays measure(const Format& format, int fps, int frames) {
  int ends[2];
  if (pipe(ends) != 0) std::exit(1);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    signal(SIGPIPE, SIG_DFL);
    execl(KELPFORGE_CAPTURE_BINARY, KELPFORGE_CAPTURE_BINARY, "--at", "0", "--realtime", "--fps",
          std::to_string(fps).c_str(), "--format", format.name, "--frames", "1000000", "-q", "-o",
          "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  Delays delays;
  auto frame = [&] {
    const Clock::time_point now = Clock::now();
    if (delays.frames == 0) {
      delays.first_ms = ms_between(start, now);
    } else {
      const double due_ms = delays.frames * 1000.0 / fps;
      delays.late_ms = std::max(delays.late_ms, ms_between(start, now) - due_ms);
    }
    return ++delays.frames < frames;
  };
  live_stream::read_frames(ends[0], format.name, frame, 1920, 1080);
  const Clock::time_point gone = Clock::now();
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  delays.exit_ms = ms_between(gone, Clock::now());
  return delays;
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_QUIET);
  const Format formats[] = {{"png", 240},  {"gif", 50},  {"mkv", 240},
                            {"webm", 240}, {"mp4", 240}, {"y4m", 240}};
  std::printf(
      "The capture tool's live streams: --realtime into a pipe, read as a player reads "
      "it\n");
  std::printf(
      "(PNG and GIF 320x240, the videos 1920x1080; 3 frames at 1 frame/s, 2 s at the others, "
      "a GIF at most 50)\n\n");
  std::printf("%-6s %8s %18s %22s %22s\n", "format", "frames/s", "first frame (ms)",
              "latest frame late (ms)", "exit after reader (ms)");
  for (const Format& format : formats) {
    for (const int fps : {1, 30, format.fastest}) {
      const int frames = fps == 1 ? 3 : 2 * fps;
      const Delays d = measure(format, fps, frames);
      std::printf("%-6s %8d %18.0f %22.0f %22.0f%s\n", format.name, fps, d.first_ms, d.late_ms,
                  d.exit_ms, d.frames < frames ? "  (the stream ended early)" : "");
      std::fflush(stdout);
    }
  }
  return 0;
}
