// The real demo against the present-only loop, on the same private display
// (Xvfb, then a headless sway): frames shown per second, and the time from the
// display opening (the first clock read, which both programs make right after
// ptc_open) to the first frame shown. The difference is what the demo's start-up
// work (texture and tables) adds. Then, under Xvfb at 1920x1080 and 3840x2160,
// the processor time per shown frame (the program's and the X server's) of the
// demo's two ways of showing a frame, SDL's renderer (here Mesa's software
// rasteriser) and the kit's own scaling, beside the screen saver's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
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

// User and system time so far, in clock ticks, from /proc.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's name, which is in parentheses and may hold spaces.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

// Milliseconds of processor time, the program's and the server's, per frame it
// shows over 3 s, after 20 frames of warm-up; the saver's frames counted by its
// clock reads (one a frame), the demo's by its presents.
double cost_per_frame(const XServer& server, const Demo::Options& options, bool saver) {
  Demo run(options);
  const auto frames = [&]() -> std::uint64_t {
    return saver ? run.observed().clock_reads.load() : run.observed().presents.load();
  };
  if (!wait_until([&] { return frames() > 20; })) return 0;
  const long program_before = cpu_ticks(run.pid());
  const long server_before = cpu_ticks(server.pid());
  const std::uint64_t frames_before = frames();
  std::this_thread::sleep_for(3s);
  const long used = cpu_ticks(run.pid()) - program_before + cpu_ticks(server.pid()) - server_before;
  const std::uint64_t shown = frames() - frames_before;
  return shown == 0 ? 0 : 1000.0 * used / sysconf(_SC_CLK_TCK) / shown;
}

void compare_costs() {
  std::printf("\n%-18s %16s %16s %16s %12s\n", "Xvfb", "renderer ms/fr", "kit ms/fr", "saver ms/fr",
              "kit/saver");
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    XServer server(width, height);
    std::vector<double> renderer;
    std::vector<double> kit;
    std::vector<double> saver;
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
      const auto demo = [&](const char* scaling) {
        return Demo::Options{.environment = {{"DISPLAY", server.name()},
                                             {"WAYLAND_DISPLAY", ""},
                                             {"KELPFORGE_SCALING", scaling}}};
      };
      renderer.push_back(cost_per_frame(server, demo("renderer"), false));
      kit.push_back(cost_per_frame(server, demo("kit"), false));
      saver.push_back(cost_per_frame(
          server,
          Demo::Options{.environment = {{"DISPLAY", server.name()}, {"XSCREENSAVER_WINDOW", ""}},
                        .program = KELPFORGE_SAVER_BINARY,
                        .arguments = {"-root"}},
          true));
      ratios.push_back(kit.back() / saver.back());
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::printf("%-18s %16.2f %16.2f %16.2f %11.2fx\n", size.c_str(), median(renderer), median(kit),
                median(saver), median(ratios));
  }
  std::printf(
      "(processor time of the program and Xvfb per shown frame, medians of 3 alternating "
      "runs of 3 s; the demo unpaced, the saver at 60 frames/s)\n");
}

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
  compare_costs();
}
