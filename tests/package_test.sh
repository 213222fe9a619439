#!/usr/bin/env bash
# Builds the .deb from this build and checks what it holds and depends on.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

depends=$(dpkg-deb -f "$deb" Depends)
expect grep -q 'libsdl2-2.0-0' <<<"$depends"
expect grep -q 'libpng16-16' <<<"$depends"
expect grep -q 'libx11-6' <<<"$depends"
# A capture tool that writes videos links FFmpeg's libraries; their packages follow.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/kelpforge-capture >"$out/capture"
if readelf -d "$out/capture" | grep -q 'NEEDED.*libavcodec'; then
  for library in libavformat59 libavcodec59 libavutil57; do
    expect grep -q "$library" <<<"$depends"
  done
fi
expect test "$(dpkg-deb -f "$deb" Package)" = kelpforge-tunnel
expect test "$(dpkg-deb -f "$deb" Section)" = games

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/kelpforge-tunnel ./usr/bin/kelpforge-capture \
            ./usr/share/applications/kelpforge-tunnel.desktop \
            ./usr/share/pixmaps/kelpforge-tunnel.png \
            ./usr/share/man/man6/kelpforge-tunnel.6.gz ./usr/share/man/man1/kelpforge-capture.1.gz; do
  expect grep -qx "$path" <<<"$contents"
done
# Only the programs and their data: no tests, benchmarks or libraries.
expect test "$(grep -c '^./usr/bin/.' <<<"$contents")" = 2
expect test -z "$(grep -E '\.(a|so)$|/include/' <<<"$contents")"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "package complete: $(basename "$deb")"
