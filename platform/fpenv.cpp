#include "fpenv.h"

#include <cfenv>

#if (defined(__i386__) || defined(__x86_64__)) && !defined(__MINGW32__)
#include <fpu_control.h>
#endif

void reset_floating_point_environment() {
  std::fesetenv(FE_DFL_ENV);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
#if (defined(__i386__) || defined(__x86_64__)) && defined(__MINGW32__)
  // Windows gives each thread a 53-bit x87 significand (0x027f). mingw's FE_DFL_ENV
  // happens to load 0x037f, glibc's default, but the word is set here whatever
  // the C runtime does: all six exceptions masked, 64-bit significand, round to
  // nearest. It holds for this thread only: a thread made later starts at 53 bits.
  const unsigned short control = 0x037f;
  __asm__ volatile("fldcw %0" : : "m"(control));
#elif defined(__i386__) || defined(__x86_64__)
  // All six exceptions masked, extended (64-bit significand) precision, round to
  // nearest: long double arithmetic then carries the full significand.
  // glibc's default control word (0x037f) is exactly that.
  fpu_control_t control = _FPU_DEFAULT;
  _FPU_SETCW(control);
#endif
}
