// The renderer's paths against the floor of copying one frame, and the start-up
// work, in one run; the ratios that matter are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "draw_paths.h"
#include "texture.h"
#include "tunnel.h"

namespace {

struct Scene {
  Texture texture;
  PixelTable angle;
  PixelTable depth;
  FrameBuffer frame;
  FrameBuffer copy;
};

Scene& scene() {
  static const auto data = [] {
    auto s = std::make_unique<Scene>();
    build_texture(1500 / 1000, s->texture);
    PRECALCLUTS(s->angle, s->depth, 64);
    return s;
  }();
  return *data;
}

void BM_Memcpy(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    std::memcpy(s.copy, s.frame, sizeof s.frame);
    benchmark::DoNotOptimize(s.copy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof s.frame));
}

void BM_Draw(benchmark::State& state, DrawFunction draw) {
  Scene& s = scene();
  std::int32_t frame = 0;
  for (auto _ : state) {
    // Offsets change every frame, as in the demo.
    draw(s.frame, s.texture, s.angle, s.depth, frame % 321 - 160, frame * 3);
    benchmark::DoNotOptimize(s.frame);
    benchmark::ClobberMemory();
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * SCREEN_PIXELS);
}

void BM_BuildTexture(benchmark::State& state) {
  Scene& s = scene();
  std::uint32_t seed = 0;
  for (auto _ : state) {
    build_texture(seed++, s.texture);
    benchmark::DoNotOptimize(s.texture);
  }
}

void BM_PrecalcLuts(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    PRECALCLUTS(s.angle, s.depth, 64);
    benchmark::DoNotOptimize(s.angle);
    benchmark::DoNotOptimize(s.depth);
  }
}

// Keeps each result's time per iteration so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = seconds_["memcpy"];
    const double reference = seconds_["DRAWTUNNEL/reference"];
    if (copy > 0 && reference > 0) {
      std::printf("\nRatios in this run:\n");
      for (const DrawPath& path : available_draw_paths()) {
        const double t = seconds_[std::string("DRAWTUNNEL/") + path.name];
        if (t <= 0) continue;
        std::printf("  %-10s %8.2f us  %5.2fx the time of memcpy  %5.2fx faster than reference\n",
                    path.name, t * 1e6, t / copy, reference / t);
      }
      std::printf("  DRAWTUNNEL uses: %s\n", chosen_draw_path().name);
    }
    if (seconds_.count("MAKETEXTURE") && seconds_.count("PRECALCLUTS")) {
      std::printf("  start-up work: texture %.2f ms + tables %.2f ms\n",
                  seconds_["MAKETEXTURE"] * 1e3, seconds_["PRECALCLUTS"] * 1e3);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy", BM_Memcpy);
  for (const DrawPath& path : available_draw_paths()) {
    benchmark::RegisterBenchmark((std::string("DRAWTUNNEL/") + path.name).c_str(), BM_Draw,
                                 path.draw);
  }
  benchmark::RegisterBenchmark("MAKETEXTURE", BM_BuildTexture)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PRECALCLUTS", BM_PrecalcLuts)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
