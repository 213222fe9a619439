#include "../clock.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <optional>

#include "page.h"

namespace {

std::optional<std::uint32_t> frozen_ms;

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

std::uint32_t clock_milliseconds() {
  if (frozen_ms) return *frozen_ms;
  // The count is a whole number well inside a double's exact range; fmod keeps
  // its low 32 bits, the wrap a 32-bit count makes.
  return static_cast<std::uint32_t>(std::fmod(kelpforge_page_clock(), 4294967296.0));
}
