// The real demo against the present-only loop, on the same private Xvfb: frames
// shown per second, and the time from the display opening (the first clock read,
// which both programs make right after ptc_open) to the first frame shown. The
// difference is what the demo's start-up work (texture and tables) adds.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

struct Measurement {
  double frames_per_second = 0;
  double first_frame_ms = 0;  // from the first clock read to the first frame shown
};

Measurement measure(const std::string& program, const XServer& server) {
  Demo run(Demo::Options{
      .clock_ms = 20000, .environment = {{"DISPLAY", server.name()}}, .program = program});
  Measurement result;
  if (!wait_until([&] { return run.observed().presents.load() > 10; })) return result;
  result.first_frame_ms =
      (run.observed().first_present_ns - run.observed().first_clock_read_ns) / 1e6;
  const std::uint64_t before = run.observed().presents;
  const std::uint64_t start = monotonic_ns();
  std::this_thread::sleep_for(1500ms);
  const double seconds = (monotonic_ns() - start) / 1e9;
  result.frames_per_second = (run.observed().presents - before) / seconds;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const struct {
    int width;
    int height;
  } screens[] = {{640, 480}, {1280, 960}};
  constexpr int rounds = 5;
  std::printf("%-10s %14s %14s %8s %16s\n", "screen", "present-only/s", "demo frames/s", "ratio",
              "start-up adds ms");
  for (const auto& screen : screens) {
    XServer server(screen.width, screen.height);
    std::vector<double> floor_rates;
    std::vector<double> demo_rates;
    std::vector<double> ratios;
    std::vector<double> start_ups;
    // The two take turns, so that a change in the machine's load hits both.
    for (int round = 0; round < rounds; ++round) {
      const Measurement floor = measure(KELPFORGE_PRESENT_ONLY, server);
      const Measurement demo = measure(KELPFORGE_TUNNEL_BINARY, server);
      floor_rates.push_back(floor.frames_per_second);
      demo_rates.push_back(demo.frames_per_second);
      ratios.push_back(demo.frames_per_second / floor.frames_per_second);
      start_ups.push_back(demo.first_frame_ms - floor.first_frame_ms);
    }
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    std::printf("%-10s %14.0f %14.0f %7.1f%% %16.1f\n", size.c_str(), median(floor_rates),
                median(demo_rates), 100 * median(ratios), median(start_ups));
  }
  std::printf("(medians of %d alternating runs of 1.5 s each)\n", rounds);
}
