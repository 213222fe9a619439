// Once the frame loop runs, the program's own code allocates nothing: every heap
// allocation in this process is counted while many frames are made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "animation.h"
#include "clock.h"
#include "texture.h"
#include "tunnel.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> allocations{0};
}

extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) {
  __libc_free(block);
}

namespace {

FrameBuffer BUFFER;
PixelTable TANGLE;
PixelTable TDEPTH;

TEST(FrameLoop, AllocatesNothing) {
  MAKETEXTURE();
  PRECALCLUTS(TANGLE, TDEPTH, 64);
  const long before = allocations.load();
  for (int frame = 0; frame < 2000; ++frame) {
    // The driver's per-frame step, at a live clock and at readings across its range.
    const std::uint32_t clock = frame % 2 ? clock_milliseconds() : frame * 2147483u;
    const FrameOffsets offsets = offsets_at(clock);
    DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, offsets.ANGLESHIFT, offsets.DEPTHSHIFT);
  }
  const long during = allocations.load() - before;
  EXPECT_EQ(during, 0);
}

TEST(FrameLoop, AllocationCounterSeesAnAllocation) {
  const long before = allocations.load();
  void* volatile block = std::malloc(64);
  std::free(block);
  EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace
