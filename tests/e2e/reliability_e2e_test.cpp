// The demo over time and under a display that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"

namespace {

constexpr const char* TITLE = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

TEST(LongRun, KeepsItsResidentMemoryFlatForTwentySeconds) {
  XServer server(640, 480);
  Demo demo(Demo::Options{.clock_ms = 60000, .environment = {{"DISPLAY", server.name()}}});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > 100; }));
  std::this_thread::sleep_for(2s);  // warm-up: caches, driver buffers
  long lowest = demo.resident_kib();
  long highest = lowest;
  for (int second = 0; second < 20; ++second) {
    // Let the clock run at its real pace so every frame differs, and see each
    // step's frame shown, however slowly a loaded machine lets the demo draw.
    for (int step = 0; step < 10; ++step) {
      const std::uint64_t shown = demo.observed().presents;
      demo.observed().clock_ms += 100;
      std::this_thread::sleep_for(100ms);
      ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > shown; }))
          << demo.output();
    }
    const long now = demo.resident_kib();
    lowest = std::min(lowest, now);
    highest = std::max(highest, now);
    ASSERT_TRUE(demo.running()) << demo.output();
  }
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer quarantines what the display libraries free each frame, so
  // only the sanitizer reports count here; the release build checks the memory.
#else
  EXPECT_LE(highest - lowest, 1024)
      << "resident memory grew from " << lowest << " KiB to " << highest << " KiB";
#endif
  server.press_key("Escape");
  EXPECT_EQ(demo.wait_for_exit(5s), 0) << demo.output();
}

TEST(DisplayGoesAway, TheDemoEndsPromptly) {
  XServer server(640, 480);
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()}}});
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents.load() > 10; }));
  ASSERT_NE(server.find_window(TITLE), 0u);
  server.kill_now();
  const int status = demo.wait_for_exit(3s);
  EXPECT_NE(status, -1) << "still running 3 s after the display died";
  EXPECT_NE(status, 0) << "a lost display is a failure, not a normal end";
  EXPECT_NE(status, -2) << "ended by a signal rather than by exiting";
}

}  // namespace
