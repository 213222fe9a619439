#!/usr/bin/env bash
# debian_rules_test.sh SOURCE: debian/rules honours DEB_BUILD_OPTIONS as Debian
# asks: the project's -O3 (CMake's Release type) unless noopt, which builds at
# dpkg-buildflags' -O0 and no -O3; the build's tests unless nocheck; and in
# every case Debian's hardening, with neither Debian's -O2 nor its -g, which
# the build gives itself.
set -euo pipefail
source=$1
failures=0
# What rules hands to CMake and to the compiler, for some DEB_BUILD_OPTIONS.
# shellcheck disable=SC2016
rules() {
  (cd "$source" && env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS DEB_BUILD_OPTIONS="$1" \
    make -s --no-print-directory -f debian/rules \
    --eval 'probe: ; @echo $(build_type) $(tests) $$(dpkg-buildflags --get CXXFLAGS)' probe)
}
# DEB_BUILD_OPTIONS | build type and tests | a flag given | a flag left out
table='|Release ON|-fstack-protector-strong|-O2
|Release ON|-fstack-protector-strong|-g
noopt|None ON|-O0|-O2
nocheck|Release OFF|-fstack-protector-strong|-O0
parallel=3 noopt nocheck|None OFF|-O0|-g'
while IFS='|' read -r options expected given left_out; do
  read -r type tests flags <<<"$(rules "$options")"
  if [ "$type $tests" != "$expected" ] || ! grep -qw -- "$given" <<<"$flags" ||
    grep -qw -- "$left_out" <<<"$flags"; then
    echo "FAILED: DEB_BUILD_OPTIONS='$options': $type $tests $flags" \
         "(expected $expected, with $given and without $left_out)"
    failures=$((failures + 1))
  fi
done <<<"$table"
if [ "$failures" -ne 0 ]; then
  echo "$failures of the rules' options failed"
  exit 1
fi
echo "debian/rules honours noopt and nocheck, and keeps Debian's hardening"
