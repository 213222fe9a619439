#!/usr/bin/env bash
# package_test.sh SOURCE OUT NATIVE_PACKAGE_TEST
# The arm64 .debs, cross-built by dpkg-buildpackage -aarm64 from the source
# package: what the native package test checks (fields, files, dependencies,
# lintian, hardening), and that each is an arm64 package whose programs are
# arm64 executables.
set -euo pipefail
source=$1
out=$2
"$3" "$source" "$out" arm64

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# package | its program
table="kelpforge-tunnel|bin/kelpforge-tunnel
kelpforge-tunnel-saver|libexec/xscreensaver/kelpforge-tunnel-saver
kelpforge-capture|bin/kelpforge-capture"
while IFS='|' read -r package program; do
  deb=$(ls "$out/${package}_"*.deb)
  version=$(dpkg-deb -f "$deb" Version)
  expect test "$(dpkg-deb -f "$deb" Architecture)" = arm64
  expect test "$(basename "$deb")" = "${package}_${version}_arm64.deb"
  expect test -f "$out/${package}-dbgsym_${version}_arm64.deb"
  # Versioned, as dpkg-shlibdeps reads them from the arm64 libraries.
  expect grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$work/$package"
  expect grep -q 'Machine:.*AArch64' <<<"$(readelf -h "$work/$package/usr/$program")"
done <<<"$table"
expect grep -qE 'libsdl2-2.0-0 \(>= [0-9.]+\)' <<<"$(dpkg-deb -f "$out"/kelpforge-tunnel_*.deb Depends)"
if [ "$failures" -ne 0 ]; then
  echo "$failures arm64 package checks failed"
  exit 1
fi
echo "arm64 packages: $(cd "$out" && echo ./*.deb)"
