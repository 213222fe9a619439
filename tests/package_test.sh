#!/usr/bin/env bash
# Builds the .debs and their -dbgsym packages from this build and holds each to
# what Debian holds its own to: the control fields and files of its part of the
# split, lintian with neither an error nor a warning, every program stripped and
# hardened with its debug information in the -dbgsym, the licence its programs
# are distributed under, and for the demo the AppStream data software centres
# are made from.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }
field() { dpkg-deb -f "$1" "$2"; }
is_elf() { [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }

icons=""
for size in 16 32 48 64 128 256; do
  icons+=" usr/share/icons/hicolor/${size}x$size/apps/org.kelpforge.tunnel.png"
done
# package | section | libraries its Depends must name | the files it installs
# beside its copyright and changelog
table="
kelpforge-tunnel|graphics|libc6 libsdl2-2.0-0|usr/bin/kelpforge-tunnel
  usr/share/applications/kelpforge-tunnel.desktop
  usr/share/metainfo/org.kelpforge.tunnel.metainfo.xml usr/share/man/man6/kelpforge-tunnel.6.gz
  $icons
kelpforge-tunnel-saver|x11|libc6 libx11-6 libxext6|usr/libexec/xscreensaver/kelpforge-tunnel-saver
  usr/share/xscreensaver/config/kelpforge-tunnel-saver.xml
  usr/share/man/man6/kelpforge-tunnel-saver.6.gz
kelpforge-capture|graphics|libc6 libpng16-16|usr/bin/kelpforge-capture
  usr/share/man/man1/kelpforge-capture.1.gz usr/share/bash-completion/completions/kelpforge-capture"
table=$(sed -z 's/\n  / /g' <<<"$table")

lintable=()
elves=0
while IFS='|' read -r package section libraries files; do
  [ -n "$package" ] || continue
  deb=$(ls "$out/${package}_${version}_"*.deb)
  dbgsym=$(ls "$out/${package}-dbgsym_${version}_"*.ddeb)
  cp "$dbgsym" "$out/$package-dbgsym.deb"  # lintian reads a debug package only so named
  lintable+=("$deb" "$out/$package-dbgsym.deb")

  expect test "$(field "$deb" Package)" = "$package"
  expect test "$(field "$deb" Source)" = kelpforge-tunnel
  expect test "$(field "$deb" Section)" = "$section"
  expect test "$(field "$deb" Priority)" = optional
  expect grep -qv localhost <<<"$(field "$deb" Maintainer)"
  expect test "$(field "$dbgsym" Package)" = "$package-dbgsym"
  expect test "$(field "$dbgsym" Depends)" = "$package (= $version)"
  depends=$(field "$deb" Depends)
  for library in $libraries; do
    expect grep -q "\b$library\b" <<<"$depends"
  done

  # Exactly its files: nothing of another package, no tests, libraries or headers.
  doc=usr/share/doc/$package
  expect test "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 3)}' | sort)" = \
    "$(tr ' ' '\n' <<<"$files $doc/copyright $doc/changelog.gz" | grep . | sort)"

  root=$out/root/$package
  debug=$out/debug/$package
  mkdir -p "$root" "$debug"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$dbgsym" "$debug"
  expect test "$(zcat "$root/$doc/changelog.gz" | head -1)" \
    = "kelpforge-tunnel ($version) unstable; urgency=medium"

  # FFmpeg's libraries are GPL in Debian: a package whose program links them
  # depends on them and says it is distributed under the GPL; any other is MIT
  # throughout.
  links_ffmpeg=false
  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    elves=$((elves + 1))
    if readelf -d "$file" | grep -q 'NEEDED.*libav'; then links_ffmpeg=true; fi
    # Stripped, with its debug information under its build ID in this -dbgsym.
    expect test -z "$(readelf -SW "$file" | grep -E '\.symtab|\.debug_')"
    id=$(readelf -nW "$file" | sed -n 's/.*Build ID: //p')
    expect test -n "$id"
    expect grep -q '\.debug_info' <<<"$(readelf -SW "$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null)"
    # Hardened as dpkg-buildflags has it: PIE, stack protector, fortified
    # functions, full RELRO and immediate binding. Control-flow protection
    # aside: Debian 12's own start files carry no IBT note.
    expect hardening-check --quiet --nocfprotection "$file"
  done < <(find "$root" -type f -print0)
  copyright=$root/$doc/copyright
  expect grep -qx 'License: MIT' "$copyright"
  if $links_ffmpeg; then
    expect test "$package" = kelpforge-capture
    for library in libavformat libavcodec libavutil; do
      expect grep -q "\b${library}[0-9]" <<<"$depends"
    done
    expect grep -qx 'License: GPL-2+' "$copyright"
    expect grep -q 'links Debian.s' "$copyright"
    expect grep -q 'distributed under the GPL' "$copyright"
  else
    expect test -z "$(grep -E 'libav|GPL' <<<"$depends$(cat "$copyright")")"
  fi
done <<<"$table"
expect test "$elves" -ge 3

# Debian's lintian on every package: no error, no warning, and no hardening tag
# of any level.
if ! report=$(lintian --fail-on error,warning --display-info "${lintable[@]}" 2>&1) ||
  grep -q ' hardening-' <<<"$report"; then
  echo "FAILED: lintian:"
  echo "$report"
  failures=$((failures + 1))
fi

# The demo's AppStream entry, as installed, and what a software centre's
# catalogue is composed from it: no issue of any kind, and its icon.
demo=$out/root/kelpforge-tunnel
expect appstreamcli validate-tree --no-net "$demo"
if ! report=$(appstreamcli compose --no-net --no-color --origin=kelpforge \
  --result-root="$out/catalogue" --print-report=full "$demo" 2>&1) ||
  grep -qE '^ *[EW]: ' <<<"$report"; then
  echo "FAILED: appstreamcli compose:"
  echo "$report"
  failures=$((failures + 1))
fi
expect test -s "$out/catalogue/usr/share/swcatalog/icons/kelpforge/64x64/org.kelpforge.tunnel.png"
expect test -n "$(zcat "$out/catalogue/usr/share/swcatalog/xml/kelpforge.xml.gz" |
  grep '<icon type="cached" width="64" height="64">org.kelpforge.tunnel.png</icon>')"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "packages complete and lintian-clean, each with its -dbgsym: $(cut -d'|' -f1 <<<"$table" | xargs)"
