// What the end-to-end tests share with the interposer preloaded into the demo:
// a small file both map, through which the test sets the clock and watches the
// frame loop.
#pragma once

#include <atomic>
#include <cstdint>

struct DemoObservation {
  std::atomic<std::uint64_t> clock_ms;             // what CLOCK_BOOTTIME reads as, frozen
  std::atomic<std::uint64_t> clock_reads;          // CLOCK_BOOTTIME reads so far
  std::atomic<std::uint64_t> presents;             // frames shown: presents after a frame copy
  std::atomic<std::uint64_t> surface_updates;      // of them, shown by the kit's own scaling
  std::atomic<std::uint64_t> first_present_ns;     // CLOCK_MONOTONIC when the first returned
  std::atomic<std::uint64_t> first_clock_read_ns;  // CLOCK_MONOTONIC at the first boot-clock read
  std::atomic<std::uint32_t> hold_start;           // nonzero: the first clock read waits for 0
  std::atomic<std::uint32_t> holding;              // nonzero while that first read waits
};

// The environment variable naming the shared file.
inline constexpr const char* OBSERVATION_VARIABLE = "KELPFORGE_E2E_OBSERVATION";
