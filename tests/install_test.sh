#!/usr/bin/env bash
# Installs the build into a staging folder with DESTDIR and a custom prefix and
# checks the tree a desktop needs.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /opt/kelpforge >/dev/null
root="$stage/opt/kelpforge"

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

expect test -x "$root/bin/kelpforge-tunnel"
expect test -x "$root/bin/kelpforge-capture"
expect test -f "$root/share/applications/kelpforge-tunnel.desktop"
expect test -f "$root/share/man/man6/kelpforge-tunnel.6.gz"
expect test -f "$root/share/man/man1/kelpforge-capture.1.gz"
expect test -f "$root/share/bash-completion/completions/kelpforge-capture"
for package in kelpforge-tunnel kelpforge-tunnel-saver kelpforge-capture; do
  expect test -f "$root/share/doc/$package/copyright"
done
# The screen saver, where XScreenSaver looks for savers and their settings.
expect test -x "$root/libexec/xscreensaver/kelpforge-tunnel-saver"
expect test -f "$root/share/xscreensaver/config/kelpforge-tunnel-saver.xml"
expect test -f "$root/share/man/man6/kelpforge-tunnel-saver.6.gz"
expect test -z "$(find "$stage" -path "$root" -prune -o -type f -print)"  # nothing outside the prefix

if command -v desktop-file-validate >/dev/null; then
  expect desktop-file-validate "$root/share/applications/kelpforge-tunnel.desktop"
fi
expect grep -qx 'Exec=kelpforge-tunnel' "$root/share/applications/kelpforge-tunnel.desktop"
expect grep -qx 'Icon=org.kelpforge.tunnel' "$root/share/applications/kelpforge-tunnel.desktop"

# The AppStream entry software centres list: valid, launching the installed
# desktop entry, with this version as its newest release, and the homepage the
# Debian packages name.
metainfo="$root/share/metainfo/org.kelpforge.tunnel.metainfo.xml"
expect test -f "$metainfo"
expect appstreamcli validate --no-net --pedantic "$metainfo"
expect grep -q '<launchable type="desktop-id">kelpforge-tunnel.desktop</launchable>' "$metainfo"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
homepage=$(sed -n 's/^Homepage: //p' "$(dirname "$0")/../debian/control")
expect test -n "$homepage"
expect grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo"
expect test "$(grep -o '<release version="[^"]*"' "$metainfo" | head -1)" = "<release version=\"$version\""

# The icon theme's square icons, each of the size its folder names, and the
# metainfo naming the same icon as the desktop entry.
for size in 16 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x$size/apps/org.kelpforge.tunnel.png"
  expect test "$(od -An -tx1 -j12 -N12 "$icon" 2>/dev/null | tr -d ' \n')" = \
    "49484452$(printf '%08x%08x' "$size" "$size")"  # IHDR, width, height
done
expect grep -q '<icon type="stock">org.kelpforge.tunnel</icon>' "$metainfo"

# The installed man pages render without warnings.
if command -v man >/dev/null; then
  for page in man6/kelpforge-tunnel.6.gz man6/kelpforge-tunnel-saver.6.gz; do
    expect test -z "$(MANWIDTH=80 man --warnings -l "$root/share/man/$page" 2>&1 >/dev/null)"
  done
fi

# The settings description is well-formed, names the saver and has its --delay slider
# and its "Show frame rate" box.
xml="$root/share/xscreensaver/config/kelpforge-tunnel-saver.xml"
if command -v xmllint >/dev/null; then
  expect xmllint --noout "$xml"
fi
expect grep -q '<screensaver name="kelpforge-tunnel-saver"' "$xml"
expect grep -q 'arg="--delay %"' "$xml"
expect grep -q 'arg-set="--fps"' "$xml"

# The installed capture tool runs from the staged tree.
expect "$root/bin/kelpforge-capture" --at 1500 -o "$stage/frame.png"
expect test -s "$stage/frame.png"
# The installed saver runs from the staged tree, as far as its command line.
expect test "$("$root/libexec/xscreensaver/kelpforge-tunnel-saver" --help)" = \
  "usage: kelpforge-tunnel-saver [--window-id ID | --root | --window] [--display NAME]
       [--geometry WxH+X+Y] [--delay MICROSECONDS] [--fps]"

if [ "$failures" -ne 0 ]; then
  echo "$failures install checks failed"
  exit 1
fi
echo "install tree complete"
