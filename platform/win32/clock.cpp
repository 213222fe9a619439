#include "../clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The system's own count since start-up: 32 bits of milliseconds, wrapping after
// 49.7 days just as the demo expects.
std::uint32_t clock_milliseconds() {
  return GetTickCount();
}
