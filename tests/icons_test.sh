#!/usr/bin/env bash
# icons_test.sh MAKE_ICON SOURCE: every committed icon is what make_icon draws
# today, byte for byte (make pictures redraws them), and each is the picture its
# users need: the 31 x 25 image of 256 palette colours that the Windows icon
# group 100 is made from, the icon theme's squares, the Windows icon file's and the page's,
# and the demo's window icon.
set -euo pipefail
make_icon=$1
source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }
# ihdr FILE: the PNG's IHDR tag, width, height, bit depth and colour type in hex.
ihdr() { od -An -tx1 -j12 -N14 "$1" | tr -d ' \n'; }

# picture | how make_icon draws it | IHDR: width, height, 8 bits, colour type
table="data/kelpforge-tunnel.png||0000001f 00000019 08 03"
for size in 16 32 48 64 128 256; do
  table+=$'\n'"data/icons/hicolor/${size}x$size/apps/org.kelpforge.tunnel.png|--square $size|"
  table+="$(printf '%08x %08x' "$size" "$size") 08 02"
done
for size in 20 24 40; do
  table+=$'\n'"data/windows/kelpforge-tunnel-$size.png|--square $size|"
  table+="$(printf '%08x %08x' "$size" "$size") 08 02"
done
for web in favicon-32:32 apple-touch-icon:180 icon-192:192 icon-512:512; do
  size=${web#*:}
  table+=$'\n'"data/web/${web%:*}.png|--square $size|$(printf '%08x %08x' "$size" "$size") 08 02"
done

# The demo's window icon, the theme's 48 x 48 as C++ words: the same bytes as
# make_icon writes (its pixels are compared with the PNG's where the demo shows it).
expect "$make_icon" --words 48 "$out/window_icon.inc"
expect cmp "$source/platform/sdl/window_icon.inc" "$out/window_icon.inc"

while IFS='|' read -r picture options header; do
  drawn=$out/$(tr / _ <<<"$picture")
  # shellcheck disable=SC2086
  expect "$make_icon" $options "$drawn"
  expect cmp "$source/$picture" "$drawn"
  expect test "$(ihdr "$source/$picture")" = "49484452$(tr -d ' ' <<<"$header")"
done <<<"$table"

# The palette's 256 entries of 3 bytes, as an icon's 8-bit image needs them.
hex=$(od -An -tx1 -v "$source/data/kelpforge-tunnel.png" | tr -d ' \n')
plte=$(awk -v h="$hex" 'BEGIN { print index(h, "504c5445") }')  # the PLTE chunk's tag
expect test "$plte" -gt 8
expect test "$((16#${hex:$((plte - 9)):8}))" = 768

if [ "$failures" -ne 0 ]; then
  echo "$failures icon checks failed"
  exit 1
fi
echo "icons as make_icon draws them"
