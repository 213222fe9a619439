#!/usr/bin/env bash
# package_test.sh BUILD NATIVE_PACKAGE_TEST
# The arm64 .deb: what the native package test checks (contents, dependencies),
# and that it is an arm64 package whose programs are arm64 executables.
set -euo pipefail
build=$1
"$2" "$build"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

expect test "$(dpkg-deb -f "$deb" Architecture)" = arm64
expect test "$(basename "$deb")" = "kelpforge-tunnel_$(dpkg-deb -f "$deb" Version)_arm64.deb"
# Versioned, as dpkg-shlibdeps reads them from the arm64 libraries.
depends=$(dpkg-deb -f "$deb" Depends)
expect grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$depends"
expect grep -qE 'libsdl2-2.0-0 \(>= [0-9.]+\)' <<<"$depends"
dpkg-deb -x "$deb" "$out/root"
for program in bin/kelpforge-tunnel bin/kelpforge-capture libexec/xscreensaver/kelpforge-tunnel-saver; do
  expect grep -q 'Machine:.*AArch64' <<<"$(readelf -h "$out/root/usr/$program")"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures arm64 package checks failed"
  exit 1
fi
echo "arm64 package: $(basename "$deb"), depends on $depends"
