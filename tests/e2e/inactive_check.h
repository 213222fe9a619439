// What an inactive demo must look like on any display: the loop goes on, sleeping
// 1 ms a turn, and shows nothing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "observer.h"

// Lets a focus change just made reach the demo, then watches it for one second.
inline void expect_inactive_yet_looping(const DemoObservation& observed) {
  using namespace std::chrono_literals;
  std::this_thread::sleep_for(200ms);
  const std::uint64_t presents = observed.presents;
  const std::uint64_t reads = observed.clock_reads;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(observed.presents.load(), presents) << "a frame was shown while inactive";
  const std::uint64_t reads_per_second = observed.clock_reads - reads;
  // A loaded or single core wakes the loop late, so only the bound its sleep sets
  // holds everywhere: at most one turn per ms.
  EXPECT_GT(reads_per_second, 0u) << "the loop should go on while inactive";
  EXPECT_LT(reads_per_second, 1100u) << "the loop should sleep 1 ms per turn";
}
