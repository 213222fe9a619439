// The real demo against the present-only loop, on the same private display
// (Xvfb, then a headless sway): frames shown per second, and the time from the
// display opening (the first clock read, which both programs make right after
// ptc_open) to the first frame shown. The difference is what the demo's start-up
// work (texture and tables) adds.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "wayland_harness.h"

namespace {

struct Measurement {
  double frames_per_second = 0;
  double first_frame_ms = 0;  // from the first clock read to the first frame shown
};

Measurement measure(const std::string& program,
                    const std::map<std::string, std::string>& environment) {
  Demo run(Demo::Options{.clock_ms = 20000, .environment = environment, .program = program});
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

constexpr int ROUNDS = 5;

void compare(const std::string& label, const std::map<std::string, std::string>& environment) {
  std::vector<double> floor_rates;
  std::vector<double> demo_rates;
  std::vector<double> ratios;
  std::vector<double> start_ups;
  // The two take turns, so that a change in the machine's load hits both.
  for (int round = 0; round < ROUNDS; ++round) {
    const Measurement floor = measure(KELPFORGE_PRESENT_ONLY, environment);
    const Measurement demo = measure(KELPFORGE_TUNNEL_BINARY, environment);
    floor_rates.push_back(floor.frames_per_second);
    demo_rates.push_back(demo.frames_per_second);
    ratios.push_back(demo.frames_per_second / floor.frames_per_second);
    start_ups.push_back(demo.first_frame_ms - floor.first_frame_ms);
  }
  std::printf("%-18s %14.0f %14.0f %7.1f%% %16.1f\n", label.c_str(), median(floor_rates),
              median(demo_rates), 100 * median(ratios), median(start_ups));
}

}  // namespace

int main() {
  const struct {
    int width;
    int height;
  } screens[] = {{640, 480}, {1280, 960}};
  std::printf("%-18s %14s %14s %8s %16s\n", "display", "present-only/s", "demo frames/s", "ratio",
              "start-up adds ms");
  for (const auto& screen : screens) {
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    XServer server(screen.width, screen.height);
    compare("X11 " + size, {{"DISPLAY", server.name()}, {"WAYLAND_DISPLAY", ""}});
  }
  for (const auto& screen : screens) {
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    std::unique_ptr<WaylandCompositor> compositor;
    try {
      compositor = std::make_unique<WaylandCompositor>(screen.width, screen.height);
      // The compositor hands out the focus, and so the activation, only to
      // clients of a seat with a keyboard.
      compositor->attach_keyboard();
    } catch (const std::exception& failure) {
      std::printf("%-18s not measured: %s\n", ("Wayland " + size).c_str(), failure.what());
      continue;
    }
    compare("Wayland " + size, compositor->session_environment());
  }
  std::printf("(medians of %d alternating runs of 1.5 s each)\n", ROUNDS);
}
