// The demo's frame loop against a present-only loop on the Win32 display kit,
// in one window of one process: they take turns of two seconds, five each, so
// that a change in the machine's load hits both. Prints the medians of frames
// per second and their ratio. Run under wine on an X server (make bench-windows)
// or on Windows itself; takes no options.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../driver/animation.h"
#include "../effect/frame.h"
#include "../effect/texture.h"
#include "../effect/tunnel.h"
#include "../platform/clock.h"
#include "../platform/display.h"
#include "../platform/fpenv.h"

namespace {

FrameBuffer BUFFER;
PixelTable TANGLE;
PixelTable TDEPTH;

double now_seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The kit shows nothing while its window is not active, so a turn counts only
// while this thread's window is the active one; false if it stopped being so.
bool active() {
  return GetActiveWindow() != nullptr;
}

// Frames per second of `turn` over two seconds, or 0 if the window lost the
// activation meanwhile.
template <typename Turn>
double rate(Turn turn) {
  const double start = now_seconds();
  long frames = 0;
  while (now_seconds() - start < 2.0) {
    turn(frames);
    ++frames;
    if (!active()) return 0;
  }
  return frames / (now_seconds() - start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: frame-rate-bench-win32 (no options)\n");
    return 2;
  }
  reset_floating_point_environment();
  if (!ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", SCREEN_WIDTH, SCREEN_HEIGHT)) {
    std::fprintf(stderr, "frame-rate-bench-win32: cannot open the display\n");
    return 1;
  }
  MAKETEXTURE();
  PRECALCLUTS(TANGLE, TDEPTH, DEPTHSCALE);
  const double give_up = now_seconds() + 10;
  while (!active() && now_seconds() < give_up) ptc_update(BUFFER);
  if (!active()) {
    ptc_close();
    std::fprintf(stderr, "frame-rate-bench-win32: the window never became active\n");
    return 1;
  }

  const auto demo = [](long) {
    const FrameOffsets frame = offsets_at(clock_milliseconds());
    DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, frame.ANGLESHIFT, frame.DEPTHSHIFT);
    ptc_update(BUFFER);
  };
  const auto present_only = [](long turn) {
    BUFFER[turn % SCREEN_PIXELS] =
        static_cast<std::uint32_t>(turn);  // new content, next to no cost
    ptc_update(BUFFER);
  };
  std::vector<double> demo_rates;
  std::vector<double> floor_rates;
  std::vector<double> ratios;
  for (int round = 0; round < 5; ++round) {
    const double floor = rate(present_only);
    const double drawn = rate(demo);
    if (floor == 0 || drawn == 0) {
      ptc_close();
      std::fprintf(stderr, "frame-rate-bench-win32: the window lost the activation\n");
      return 1;
    }
    floor_rates.push_back(floor);
    demo_rates.push_back(drawn);
    ratios.push_back(drawn / floor);
  }
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  ptc_close();
  std::printf("%-10s %14s %14s %8s\n", "screen", "present-only/s", "demo frames/s", "ratio");
  char screen[32];
  std::snprintf(screen, sizeof screen, "%dx%d", width, height);
  std::printf("%-10s %14.0f %14.0f %7.1f%%\n", screen, median(floor_rates), median(demo_rates),
              100 * median(ratios));
  return 0;
}
