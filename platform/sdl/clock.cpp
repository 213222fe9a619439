#include "../clock.h"

#include <time.h>

std::uint32_t clock_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // Unsigned arithmetic: the truncation to 32 bits is the intended wrap.
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}
