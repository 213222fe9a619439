#include "../clock.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <optional>

#include "page.h"

namespace {

std::optional<std::uint32_t> frozen_ms;

// While the page is paused the clock holds the reading it had, and afterwards
// runs on behind the browser's by the time it held: the flight resumes where it
// stopped. Both are whole milliseconds of kelpforge_page_clock.
std::optional<double> held_at;
double held_for = 0;

// The frame loop reads the clock once a turn, so the last reading is the frame
// on screen's.
std::uint32_t last_reading = 0;

// A browser has no count since system start. This one starts at the local
// time of day when the page first reads it (so each visit, a second apart or
// more, seeds its own texture) and then follows the browser's monotonic clock.
// Today's wall-clock milliseconds since 1970, cut to 32 bits, would put three
// visits in four where T moves in steps of 1/8 s or coarser; within a day T
// still resolves 1/128 s, finer than a frame.
// The body is JavaScript, which clang-format would mangle.
// clang-format off
EM_JS(double, kelpforge_page_clock, (), {
  if (!Module.kelpforgeClockStart) {
    var now = new Date();
    var midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    Module.kelpforgeClockStart = {
      dayMs: now.getTime() - midnight.getTime(),
      monotonic: performance.now(),
    };
  }
  var start = Module.kelpforgeClockStart;
  return Math.floor(start.dayMs + performance.now() - start.monotonic);
});
// clang-format on

}  // namespace

void freeze_clock_at(std::uint32_t ms) {
  frozen_ms = ms;
}

extern "C" EMSCRIPTEN_KEEPALIVE void kelpforge_page_hold_clock(std::int32_t held) {
  if (held && !held_at) {
    held_at = kelpforge_page_clock();
  } else if (!held && held_at) {
    held_for += kelpforge_page_clock() - *held_at;
    held_at.reset();
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t kelpforge_page_frame_ms() {
  return last_reading;
}

std::uint32_t clock_milliseconds() {
  if (frozen_ms) {
    last_reading = *frozen_ms;
    return last_reading;
  }
  // The count is a whole number well inside a double's exact range; fmod keeps
  // its low 32 bits, the wrap a 32-bit count makes.
  const double now = held_at ? *held_at : kelpforge_page_clock();
  last_reading = static_cast<std::uint32_t>(std::fmod(now - held_for, 4294967296.0));
  return last_reading;
}
