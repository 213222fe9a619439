// The renderer's paths against the floor of copying one frame, and the start-up
// work, in one run; the ratios that matter are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "demo_frames.h"
#include "distance_paths.h"
#include "random15.h"
#include "texture.h"

namespace {

// The demo's texture and tables, and two frames to draw into and copy.
DemoFrames& demo() {
  // Built on the first call and shared by later ones. The integer division makes the argument 1.
  static DemoFrames frames(1500 / 1000);
  return frames;
}
FrameBuffer frame;
FrameBuffer copy;

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(copy, frame, sizeof frame);
    // Together these two make the compiler treat the copy as read and memory as changed, so no
    // iteration's memcpy can be dropped or merged with the next.
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof frame));
}

void BM_Draw(benchmark::State& state, DrawFunction draw) {
  // Fetched before the timed loop, so that building the texture and tables on first use is not
  // measured.
  const DemoFrames& d = demo();
  // Drives both offsets: turn 0 gives -160 and 0, turn 320 gives 160 and 960, and turn 321 starts
  // the first again at -160 while the second goes on to 963.
  std::int32_t turn = 0;
  for (auto _ : state) {
    // Offsets change every frame, as in the demo.
    draw(frame, d.texture(), d.angles(), d.depths(), turn % 321 - 160, turn * 3);
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
    ++turn;
  }
  state.SetItemsProcessed(state.iterations() * SCREEN_PIXELS);
}

void BM_BuildTexture(benchmark::State& state) {
  static Texture texture;
  // A new seed each iteration, so the time is an average over different textures.
  std::uint32_t seed = 0;
  for (auto _ : state) {
    build_texture(seed++, texture);
    benchmark::DoNotOptimize(texture);
  }
}

// Every distance the texture needs, from one seed's points.
void BM_Dist(benchmark::State& state, DistanceFunction dist) {
  FeatureCoordinates xs{};
  FeatureCoordinates ys{};
  // Seeded anew in each benchmark before the points are scattered, so that every distance path
  // measures the same points.
  seed_random15(1);
  scatter_feature_points(xs, ys);
  const std::span<const float> point_xs(xs);
  const std::span<const float> point_ys(ys);
  for (auto _ : state) {
    float sum = 0;
    for (int y = 0; y < TEXTURE_SIZE; ++y) {
      for (int x = 0; x < TEXTURE_SIZE; ++x) {
        // Distances from the middle, 128: x = 0 gives 128, x = 128 gives 0 and x = 130 gives 2.
        sum += dist(static_cast<float>(std::abs(x - 128)), static_cast<float>(std::abs(y - 128)),
                    point_xs, point_ys);
      }
    }
    // Using the sum keeps the calls that feed it from being optimised away.
    benchmark::DoNotOptimize(sum);
  }
}

void BM_PrecalcLuts(benchmark::State& state) {
  static PixelTable angle;
  static PixelTable depth;
  for (auto _ : state) {
    PRECALCLUTS(angle, depth, 64);
    benchmark::DoNotOptimize(angle);
    benchmark::DoNotOptimize(depth);
  }
}

// Keeps each result's time per iteration so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Skips aggregate rows such as means, and avoids dividing by zero. The accumulated time is
      // in seconds whatever unit a benchmark displays: 0.5 s over 1000 iterations is stored as
      // 0.0005. A repeated benchmark keeps its last run.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A benchmark left out by a filter has no entry, so the lookup yields 0 and the ratios that
    // need it are skipped.
    const double copy = seconds_["memcpy"];
    const double reference = seconds_["DRAWTUNNEL/reference"];
    if (copy > 0 && reference > 0) {
      std::printf("\nRatios in this run:\n");
      for (const DrawPath& path : available_draw_paths()) {
        const double t = seconds_[std::string("DRAWTUNNEL/") + path.name];
        if (t <= 0) continue;
        // With memcpy at 10 us, the reference at 200 us and a path at 50 us, this prints 5.00x and
        // 4.00x.
        std::printf("  %-10s %8.2f us  %5.2fx the time of memcpy  %5.2fx faster than reference\n",
                    path.name, t * 1e6, t / copy, reference / t);
      }
      std::printf("  DRAWTUNNEL uses: %s\n", chosen_draw_path().name);
    }
    const double dist_reference_time = seconds_["DIST/reference"];
    for (const DistancePath& path : available_distance_paths()) {
      const double t = seconds_[std::string("DIST/") + path.name];
      if (t <= 0 || dist_reference_time <= 0) continue;
      std::printf("  DIST %-10s %6.2f ms a texture  %5.2fx faster than reference\n", path.name,
                  t * 1e3, dist_reference_time / t);
    }
    // count() works here because nothing above looks up these two names with [], which would
    // insert them.
    if (seconds_.count("MAKETEXTURE") && seconds_.count("PRECALCLUTS")) {
      std::printf("  start-up work: texture %.2f ms + tables %.2f ms\n",
                  seconds_["MAKETEXTURE"] * 1e3, seconds_["PRECALCLUTS"] * 1e3);
    }
  }

 private:
  // Seconds per iteration, keyed by the full name given at registration in main; the lookups in
  // Finalize must spell it the same way.
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy", BM_Memcpy);
  for (const DrawPath& path : available_draw_paths()) {
    // The library keeps its own copy of the name, so the temporary string may go; path.run is
    // handed to BM_Draw after the state.
    benchmark::RegisterBenchmark((std::string("DRAWTUNNEL/") + path.name).c_str(), BM_Draw,
                                 path.run);
  }
  benchmark::RegisterBenchmark("MAKETEXTURE", BM_BuildTexture)->Unit(benchmark::kMillisecond);
  for (const DistancePath& path : available_distance_paths()) {
    benchmark::RegisterBenchmark((std::string("DIST/") + path.name).c_str(), BM_Dist, path.run)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PRECALCLUTS", BM_PrecalcLuts)->Unit(benchmark::kMillisecond);
  // Takes the library's own flags, such as the filter, out of argv before the run uses them.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
