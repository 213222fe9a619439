// What the effect's AVX2 paths share: whether this build has them, and whether
// the processor it runs on can take them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELPFORGE_HAVE_AVX2_PATH 1

// Asked once, while a routine's paths are chosen at start-up.
inline bool processor_has_avx2() {
  __builtin_cpu_init();  // may run before the constructors that usually do this
  return __builtin_cpu_supports("avx2");
}
#endif
