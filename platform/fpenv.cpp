#include "fpenv.h"

#include <cfenv>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

void reset_floating_point_environment() {
  std::fesetenv(FE_DFL_ENV);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
#if defined(__i386__) || defined(__x86_64__)
  // All six exceptions masked, extended (64-bit significand) precision, round to
  // nearest: long double arithmetic then carries the full significand.
  // glibc's default control word (0x037f) is exactly that.
  fpu_control_t control = _FPU_DEFAULT;
  _FPU_SETCW(control);
#endif
}
