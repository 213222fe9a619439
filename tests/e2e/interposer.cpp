// Preloaded into the demo by the end-to-end tests: freezes the boot clock at the
// value the test chooses, can hold the program at its first clock read (the
// texture seed, after the display has opened), and counts clock reads and frames
// shown. Every other clock passes through untouched.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "observer.h"

namespace {

DemoObservation* observation() {
  static DemoObservation* shared = [] {
    const char* path = std::getenv(OBSERVATION_VARIABLE);
    if (path == nullptr) return static_cast<DemoObservation*>(nullptr);
    const int fd = open(path, O_RDWR);
    if (fd < 0) return static_cast<DemoObservation*>(nullptr);
    void* map = mmap(nullptr, sizeof(DemoObservation), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<DemoObservation*>(map);
  }();
  return shared;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
  static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
  DemoObservation* shared = observation();
  if (clock != CLOCK_BOOTTIME || shared == nullptr) return real(clock, now);
  if (shared->clock_reads.fetch_add(1) == 0) {
    timespec start{};
    real(CLOCK_MONOTONIC, &start);
    shared->first_clock_read_ns = static_cast<std::uint64_t>(start.tv_sec) * 1000000000u +
                                  static_cast<std::uint64_t>(start.tv_nsec);
    if (shared->hold_start.load() != 0) {
      shared->holding.store(1);
      while (shared->hold_start.load() != 0) usleep(1000);
      shared->holding.store(0);
    }
  }
  const std::uint64_t ms = shared->clock_ms.load();
  now->tv_sec = static_cast<time_t>(ms / 1000);
  now->tv_nsec = static_cast<long>(ms % 1000 * 1000000);
  return 0;
}

// A frame is shown by a present that follows a copy of the frame's texture. The
// black frame the kit presents at open on Wayland, so that the compositor maps
// the window, shows nothing of the program's and is not counted.
namespace {
bool frame_copied = false;

void count_frame_shown(bool by_surface_update) {
  DemoObservation* shared = observation();
  if (shared == nullptr) return;
  if (by_surface_update) shared->surface_updates.fetch_add(1);
  if (shared->presents.fetch_add(1) == 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    shared->first_present_ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                               static_cast<std::uint64_t>(now.tv_nsec);
  }
}
}  // namespace

extern "C" int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                              const SDL_Rect* target) {
  static const auto real =
      next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)>(
          "SDL_RenderCopy");
  const int result = real(renderer, texture, source, target);
  frame_copied |= result == 0;
  return result;
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  static const auto real = next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  real(renderer);
  if (!frame_copied) return;
  frame_copied = false;
  count_frame_shown(false);
}

// Where the kit scales the frame itself, a frame is shown by each update of the
// window's surface, which always carries a new frame.
extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
  static const auto real = next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
  const int result = real(window);
  if (result == 0) count_frame_shown(true);
  return result;
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static const auto real =
      next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
  const int result = real(window, rects, count);
  if (result == 0) count_frame_shown(true);
  return result;
}

// Keeps every library loaded until the process ends, so that a sanitizer's leak
// report at exit can still name the display libraries SDL unloaded (and their
// suppressions apply) instead of showing "<unknown module>".
extern "C" int dlclose(void*) {
  return 0;
}
