#include "../clock.h"

#include <emscripten/html5.h>

#include <cmath>
#include <optional>

#include "page.h"

namespace {
std::optional<std::uint32_t> frozen_ms;
}  // namespace

void freeze_clock_at(std::uint32_t ms) {
  frozen_ms = ms;
}

// The browser has no count since system start; wall-clock milliseconds since
// 1970, kept to their low 32 bits, wrap the same way and give each visit its own
// texture seed.
std::uint32_t clock_milliseconds() {
  if (frozen_ms) return *frozen_ms;
  // A double holds today's count exactly; fmod keeps it exact below 2^32.
  return static_cast<std::uint32_t>(std::fmod(std::floor(emscripten_date_now()), 4294967296.0));
}
