// The real demo against the present-only loop, on the same private Xvfb: frames
// shown per second, and the time from start to the first frame shown.
#include <cstdio>
#include <thread>

#include "harness.h"

namespace {

struct Measurement {
  double frames_per_second = 0;
  double first_frame_ms = 0;
};

Measurement measure(const std::string& program, const XServer& server) {
  Demo run(Demo::Options{
      .clock_ms = 20000, .environment = {{"DISPLAY", server.name()}}, .program = program});
  Measurement result;
  if (!wait_until([&] { return run.observed().presents.load() > 10; })) return result;
  result.first_frame_ms = (run.observed().first_present_ns - run.started_ns()) / 1e6;
  const std::uint64_t before = run.observed().presents;
  const std::uint64_t start = monotonic_ns();
  std::this_thread::sleep_for(2s);
  const double seconds = (monotonic_ns() - start) / 1e9;
  result.frames_per_second = (run.observed().presents - before) / seconds;
  return result;
}

}  // namespace

int main() {
  const struct {
    int width;
    int height;
  } screens[] = {{640, 480}, {1280, 960}};
  std::printf("%-10s %-14s %10s %16s\n", "screen", "program", "frames/s", "first frame ms");
  for (const auto& screen : screens) {
    XServer server(screen.width, screen.height);
    Measurement best_floor;
    Measurement best_demo;
    // Alternate the two, three times each, and keep each one's best run.
    for (int round = 0; round < 3; ++round) {
      const Measurement floor = measure(KELPFORGE_PRESENT_ONLY, server);
      const Measurement demo = measure(KELPFORGE_TUNNEL_BINARY, server);
      if (floor.frames_per_second > best_floor.frames_per_second) best_floor = floor;
      if (demo.frames_per_second > best_demo.frames_per_second) best_demo = demo;
    }
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    std::printf("%-10s %-14s %10.0f %16.1f\n", size.c_str(), "present-only",
                best_floor.frames_per_second, best_floor.first_frame_ms);
    std::printf("%-10s %-14s %10.0f %16.1f\n", size.c_str(), "demo", best_demo.frames_per_second,
                best_demo.first_frame_ms);
    std::printf("%-10s demo / present-only frame rate: %.1f %%; start-up adds %.1f ms\n",
                size.c_str(), 100 * best_demo.frames_per_second / best_floor.frames_per_second,
                best_demo.first_frame_ms - best_floor.first_frame_ms);
  }
}
