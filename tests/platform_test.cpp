/*
 * Checks the random sequence, the floating-point control state and the millisecond clock. The
 * generator keeps one running state, so each of its tests seeds it before drawing numbers. The
 * floating-point test spoils the state first and then expects the reset to put it right; x87 and
 * SSE are read separately because each has its own control register.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <thread>

#include "clock.h"
#include "fpenv.h"
#include "random15.h"

#if defined(__x86_64__) || defined(__i386__)
#if !defined(__MINGW32__)
#include <fpu_control.h>
#endif
#include <xmmintrin.h>
#endif

namespace {

TEST(Random15, FollowsThePortableSequence) {
  // The C standard's example generator from seed 1.
  seed_random15(1);
  // The first value follows from 1 * 1103515245 + 12345 = 1103527590, which divided by 65536 gives
  // 16838.
  const std::int32_t expected[] = {16838, 5758, 10113, 17515, 31051};
  for (std::int32_t value : expected) EXPECT_EQ(next_random15(), value);
}

TEST(Random15, ReseedingRestartsTheSequence) {
  seed_random15(4294967);
  const std::int32_t first = next_random15();
  const std::int32_t second = next_random15();
  seed_random15(4294967);
  EXPECT_EQ(next_random15(), first);
  EXPECT_EQ(next_random15(), second);
}

TEST(Random15, CoversZeroTo32767AndNoMore) {
  seed_random15(0);
  std::int32_t lowest = 32767;
  std::int32_t highest = 0;
  // About a million draws give 32 for each of the 32768 values on average, enough to meet both
  // ends.
  for (int i = 0; i < 1 << 20; ++i) {
    const std::int32_t value = next_random15();
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 32767);
}

TEST(FloatingPointEnvironment, IsRoundToNearestWithNoTrapsAndExtendedPrecision) {
  // Without a wrong mode set first, the test would pass even if the reset did nothing.
  std::fesetround(FE_UPWARD);
#if defined(__MINGW32__) && (defined(__x86_64__) || defined(__i386__))
  // What Windows starts a program or thread with: a 53-bit significand.
  const unsigned short windows_default = 0x027f;
  __asm__ volatile("fldcw %0" : : "m"(windows_default));
#endif
  reset_floating_point_environment();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
#if defined(__MINGW32__)
  unsigned short x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  EXPECT_EQ(x87, 0x037f) << "the same control word as glibc's default";
#else
  fpu_control_t x87 = 0;
  _FPU_GETCW(x87);
#endif
  EXPECT_EQ(x87 & 0x3f, 0x3f) << "every x87 exception masked";
  EXPECT_EQ(x87 & 0x300, 0x300) << "64-bit significand";
  EXPECT_EQ(x87 & 0xc00, 0) << "round to nearest";
  EXPECT_EQ(_mm_getcsr() & 0x1f80u, 0x1f80u) << "every SSE exception masked";
#endif
  // Masked exceptions: an overflow gives infinity instead of a trap.
  volatile long double huge = 1e4000L;
  // volatile keeps the multiplication at run time, where a trap could occur. In x87's extended
  // format 1e4000 is finite but its square is not.
  EXPECT_TRUE(std::isinf(static_cast<double>(huge * huge)));
}

TEST(Clock, CountsMillisecondsForwards) {
  const std::uint32_t before = clock_milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // If the clock passes from 4294967290 to 15, the unsigned difference is still 21.
  const std::uint32_t elapsed = clock_milliseconds() - before;  // wraps correctly
  EXPECT_GE(elapsed, 20u);
  // Loose enough for a busy machine, yet a clock counting microseconds would read at least 20000
  // and fail.
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
