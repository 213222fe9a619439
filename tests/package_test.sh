#!/usr/bin/env bash
# Builds the .deb and its -dbgsym package from this build and checks what they
# hold and depend on, that lintian finds neither an error nor a warning, and
# that every program is stripped with its debug information in the -dbgsym.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
dbgsym=$(ls "$out"/*-dbgsym_*.ddeb)

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

field() { dpkg-deb -f "$1" "$2"; }
depends=$(field "$deb" Depends)
expect grep -q 'libsdl2-2.0-0' <<<"$depends"
expect grep -q 'libpng16-16' <<<"$depends"
expect grep -q 'libx11-6' <<<"$depends"
expect grep -q 'libxext6' <<<"$depends"
expect test "$(field "$deb" Package)" = kelpforge-tunnel
expect test "$(field "$deb" Section)" = graphics
expect test "$(field "$deb" Priority)" = optional
expect grep -qv localhost <<<"$(field "$deb" Maintainer)"
expect test "$(field "$dbgsym" Package)" = kelpforge-tunnel-dbgsym
expect test "$(field "$dbgsym" Depends)" = "kelpforge-tunnel (= $(field "$deb" Version))"
# A capture tool that writes videos links FFmpeg's libraries; their packages follow.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/kelpforge-capture >"$out/capture"
if readelf -d "$out/capture" | grep -q 'NEEDED.*libavcodec'; then
  for library in libavformat59 libavcodec59 libavutil57; do
    expect grep -q "$library" <<<"$depends"
  done
fi

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/kelpforge-tunnel ./usr/bin/kelpforge-capture \
            ./usr/share/applications/kelpforge-tunnel.desktop \
            ./usr/share/pixmaps/kelpforge-tunnel.png \
            ./usr/share/man/man6/kelpforge-tunnel.6.gz ./usr/share/man/man1/kelpforge-capture.1.gz \
            ./usr/share/metainfo/org.kelpforge.tunnel.metainfo.xml \
            ./usr/share/doc/kelpforge-tunnel/copyright ./usr/share/doc/kelpforge-tunnel/changelog.gz \
            ./usr/libexec/xscreensaver/kelpforge-tunnel-saver \
            ./usr/share/xscreensaver/config/kelpforge-tunnel-saver.xml \
            ./usr/share/man/man6/kelpforge-tunnel-saver.6.gz; do
  expect grep -qx "$path" <<<"$contents"
done
# Only the programs and their data: no tests, benchmarks or libraries.
expect test "$(grep -c '^./usr/bin/.' <<<"$contents")" = 2
expect test "$(grep -c '^./usr/libexec/.*[^/]$' <<<"$contents")" = 1
expect test -z "$(grep -E '\.(a|so)$|/include/' <<<"$contents")"

# Debian's lintian: no error and no warning, on either package (it reads a
# debug package only under the .deb name).
cp "$dbgsym" "$out/dbgsym.deb"
if ! report=$(lintian --fail-on error,warning "$deb" "$out/dbgsym.deb" 2>&1); then
  echo "FAILED: lintian:"
  echo "$report"
  failures=$((failures + 1))
fi

root="$out/root"
debug="$out/debug"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$dbgsym" "$debug"

# The AppStream entry and the desktop entry it launches, as installed.
expect appstreamcli validate-tree --no-net "$root"

# The changelog's newest entry is this version.
expect test "$(zcat "$root/usr/share/doc/kelpforge-tunnel/changelog.gz" | head -1)" \
  = "kelpforge-tunnel ($(field "$deb" Version)) unstable; urgency=medium"
# The licence, and the word on the capture tool's FFmpeg libraries.
copyright="$root/usr/share/doc/kelpforge-tunnel/copyright"
expect grep -qx 'License: MIT' "$copyright"
expect grep -q 'kelpforge-capture, links Debian.s FFmpeg' "$copyright"

# Every ELF file: no symbol table and no debug sections, and its debug
# information under its build ID in the -dbgsym package.
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  elves=$((elves + 1))
  sections=$(readelf -SW "$file")
  expect test -z "$(grep -E '\.symtab|\.debug_' <<<"$sections")"
  id=$(readelf -nW "$file" | sed -n 's/.*Build ID: //p')
  expect test -n "$id"
  symbols="$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  expect test -f "$symbols"
  expect grep -q '\.debug_info' <<<"$(readelf -SW "$symbols" 2>/dev/null)"
done < <(find "$root" -type f -print0)
expect test "$elves" -ge 3

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "package complete and lintian-clean: $(basename "$deb"), $(basename "$dbgsym")"
