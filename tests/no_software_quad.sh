#!/bin/sh
# Fails if any of the given libraries or programs calls the compiler's
# quad-precision routines (__addtf3, __multf3, __extenddftf2, __fixtfsi, ...) or
# one of the C library's long double functions (sqrtl, lrintl, ...). Where long
# double is quad precision done in software (arm64, WebAssembly), each such call
# costs tens of nanoseconds; the effect needs none of them.
#
#   no_software_quad.sh NM FILE...
set -eu
[ $# -ge 2 ] || { echo "usage: $0 NM FILE..." >&2; exit 2; }
nm=$1
shift

soft_quad='__(add|sub|mul|div|neg|pow[id]?)tf[23]|__extend[hsd]ftf2|__trunctf[hsd]f2|__(eq|ne|lt|le|gt|ge|unord|cmp)tf2|__fix(uns)?tf[sdt]i|__float(un)?[sdt]itf'
math='acos|asin|atan|atan2|cos|sin|tan|cosh|sinh|tanh|acosh|asinh|atanh|exp|exp2|expm1|log|log10|log2|log1p|pow|sqrt|cbrt|hypot|ceil|floor|trunc|round|lround|llround|rint|lrint|llrint|nearbyint|fabs|fmod|remainder|remquo|frexp|ldexp|scalbn|scalbln|ilogb|logb|modf|nextafter|nexttoward|copysign|fma|fmax|fmin|fdim|erf|erfc|lgamma|tgamma'
pattern="^(${soft_quad}|(${math})l)(@.*)?\$"

status=0
for file in "$@"; do
  [ -f "$file" ] || { echo "missing: $file" >&2; exit 1; }
  # Undefined and defined symbols alike: a static library may carry a routine itself.
  symbols=$("$nm" "$file" 2>/dev/null | awk 'NF >= 2 { print $NF }') || {
    echo "$nm could not read $file" >&2
    exit 1
  }
  [ -n "$symbols" ] || { echo "no symbols in $file" >&2; exit 1; }
  found=$(printf '%s\n' "$symbols" | grep -E "$pattern" | sort -u || true)
  if [ -n "$found" ]; then
    echo "$file uses long double arithmetic:" >&2
    printf '  %s\n' $found >&2
    status=1
  fi
done
[ $status -ne 0 ] || echo "no quad-precision routines and no long double math functions in $*"
exit $status
