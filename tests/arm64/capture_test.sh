#!/usr/bin/env bash
# capture_test.sh NATIVE_CAPTURE ARM64_COMMAND...
# Runs the arm64 capture tool (ARM64_COMMAND: the emulator, its options and the
# program) and the native one with the same arguments, single frames at both
# ends of the clock, one placed on a screen, a sequence across its wrap and a
# GIF, and passes when every PNG and GIF file is the same byte for byte; and a
# small lossless video, whose decoded
# frames must be the same (an arm64 build without FFmpeg's libraries must
# refuse it with status 2 instead).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: capture_test.sh NATIVE_CAPTURE ARM64_COMMAND..." >&2
  exit 2
fi
native=$1
shift
arm64=("$@")
if [ ! -x "$native" ]; then
  echo "no native kelpforge-capture at $native: build the native release first (make build)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runs=(
  "--at 1500 -o frame.png"
  "--at 0 --seed 4294967295 -o frame.png"
  "--at 2147483648 --seed 0 -o frame.png"
  "--at 4294967000 --seed 4294967 --frames 4 --fps 3 -o frames/"
  "--at 1500 --size 1366x768 -o frame.png"
  "--at 4294967000 --seed 4294967 --frames 3 --size 1366x768 -o flight.gif"
)
failures=0
for index in "${!runs[@]}"; do
  read -r -a arguments <<<"${runs[$index]}"
  mkdir -p "$work/$index/native" "$work/$index/arm64"
  (cd "$work/$index/native" && "$native" "${arguments[@]}")
  (cd "$work/$index/arm64" && "${arm64[@]}" "${arguments[@]}")
  files=$(cd "$work/$index/native" && find . -name '*.png' -o -name '*.gif' | LC_ALL=C sort)
  if [ -z "$files" ]; then
    echo "the native capture wrote nothing for: ${runs[$index]}" >&2
    exit 1
  fi
  for file in $files; do
    if ! cmp -s "$work/$index/native/$file" "$work/$index/arm64/$file"; then
      echo "differs: $file of: ${runs[$index]}" >&2
      failures=$((failures + 1))
    fi
  done
done

# Two builds of FFmpeg's libraries need not code the same frames into the same
# bytes, so the decoded frames and their times are compared, not the files.
video=(--at 4294967000 --seed 4294967 --frames 3 --fps 29.97 --size 1366x768 -o flight.mkv)
mkdir -p "$work/video/native" "$work/video/arm64"
(cd "$work/video/native" && "$native" "${video[@]}")
if "${arm64[@]}" --help | grep -q 'made without FFmpeg'; then
  status=0
  (cd "$work/video/arm64" && "${arm64[@]}" "${video[@]}") 2>"$work/video/errors" || status=$?
  if [ "$status" -ne 2 ] || ! grep -q 'without FFmpeg' "$work/video/errors"; then
    echo "an arm64 build without videos must refuse one with status 2, not $status" >&2
    failures=$((failures + 1))
  fi
else
  (cd "$work/video/arm64" && "${arm64[@]}" "${video[@]}")
  frames() { ffmpeg -v error -i "$1" -f framemd5 - | grep -v '^#'; }
  if [ "$(frames "$work/video/native/flight.mkv" | wc -l)" -ne 3 ] ||
     ! cmp -s <(frames "$work/video/native/flight.mkv") <(frames "$work/video/arm64/flight.mkv"); then
    echo "differs: the decoded frames of: ${video[*]}" >&2
    failures=$((failures + 1))
  fi
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures PNG or GIF files or videos differ between arm64 and native" >&2
  exit 1
fi
echo "arm64 and native captures (PNG, GIF) are the same bytes, and so are their videos decoded"
