#!/usr/bin/env bash
# package_test.sh BUILD NATIVE_PACKAGE_TEST
# The arm64 .debs: what the native package test checks (fields, files,
# dependencies, lintian, hardening), and that each is an arm64 package whose
# programs are arm64 executables.
set -euo pipefail
build=$1
"$2" "$build"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null 2>&1
failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

# package | its program
table="kelpforge-tunnel|bin/kelpforge-tunnel
kelpforge-tunnel-saver|libexec/xscreensaver/kelpforge-tunnel-saver
kelpforge-capture|bin/kelpforge-capture"
while IFS='|' read -r package program; do
  deb=$(ls "$out/${package}_"*.deb)
  version=$(dpkg-deb -f "$deb" Version)
  expect test "$(dpkg-deb -f "$deb" Architecture)" = arm64
  expect test "$(basename "$deb")" = "${package}_${version}_arm64.deb"
  expect test -f "$out/${package}-dbgsym_${version}_arm64.ddeb"
  # Versioned, as dpkg-shlibdeps reads them from the arm64 libraries.
  expect grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$out/$package"
  expect grep -q 'Machine:.*AArch64' <<<"$(readelf -h "$out/$package/usr/$program")"
done <<<"$table"
expect grep -qE 'libsdl2-2.0-0 \(>= [0-9.]+\)' <<<"$(dpkg-deb -f "$out"/kelpforge-tunnel_*.deb Depends)"
if [ "$failures" -ne 0 ]; then
  echo "$failures arm64 package checks failed"
  exit 1
fi
echo "arm64 packages: $(cd "$out" && echo ./*.deb)"
