#!/bin/sh
# saver_cpu.sh SAVER [WINDOW_SIZED_SAVER] [SECONDS] [RUNS]: the screen saver's
# processor use as it runs for hours, and the X server's for it: on a private
# Xvfb of 1920x1080 and then of 3840x2160, drawing into the root window at the
# default 60 frames/s. Beside it, in alternating rounds on the same server: the
# saver built the former way (WINDOW_SIZED_SAVER, a picture the window's size of
# which the frame's part is sent each frame), XScreenSaver's xflame where it is
# installed (xscreensaver-data-extra), and at 1920x1080 the saver with --fps
# and unpaced (--delay 0). Each run counts the program's and the X server's
# user and system time over SECONDS (10 unless told) after a second of
# warm-up; prints every run and the medians of RUNS (3).
set -u
if [ $# -lt 1 ] || [ $# -gt 4 ]; then
  echo "usage: saver_cpu.sh SAVER [WINDOW_SIZED_SAVER] [SECONDS] [RUNS]" >&2
  exit 2
fi
saver=$1
old=${2:-}
seconds=${3:-10}
runs=${4:-3}
[ -x "$saver" ] || { echo "no saver at $saver (make build builds it)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "no saver at $old" >&2; exit 1; }
hack=/usr/libexec/xscreensaver/xflame
[ -x "$hack" ] || { echo "($hack is not installed: no stock hack beside it)"; hack=; }
ticks=$(getconf CLK_TCK)
. "$(dirname "$0")/private_screen.sh"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
share() { awk -v t="$1" -v s="$seconds" -v hz="$ticks" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# run NAME COMMAND...: one measured run on the current screen.
run() {
  name=$1
  shift
  "$@" -root >/dev/null 2>&1 &
  pid=$!
  sleep 1
  program_start=$(cpu_ticks $pid)
  server_start=$(cpu_ticks $server)
  sleep "$seconds"
  program_used=$(( $(cpu_ticks $pid) - program_start ))
  server_used=$(( $(cpu_ticks $server) - server_start ))
  kill -TERM $pid
  wait $pid 2>/dev/null
  program_share=$(share $program_used)
  server_share=$(share $server_used)
  printf '%-10s %-22s %4s %16s %14s\n' "$size" "$name" "$round" "$program_share" "$server_share"
  echo "$size $name $program_share $server_share" >>"$results"
}

printf '%-10s %-22s %4s %16s %14s\n' screen program run "program, % core" "Xvfb, % core"
for size in 1920x1080 3840x2160; do
  start_screen $size
  for round in $(seq "$runs"); do
    run saver "$saver"
    [ -z "$old" ] || run window-sized-saver "$old"
    [ -z "$hack" ] || run xflame "$hack"
    if [ $size = 1920x1080 ]; then
      run saver--fps "$saver" --fps
      run saver-unpaced "$saver" --delay 0
    fi
  done
  kill $server
  wait $server 2>/dev/null
done

echo
printf '%-10s %-22s %4s %16s %14s %16s\n' screen program "" "program, % core" "Xvfb, % core" \
  "program CPU s/h"
awk '{ print $1, $2 }' "$results" | uniq | sort -u -k1,1 -k2,2 | while read -r size name; do
  program_median=$(awk -v z="$size" -v n="$name" '$1 == z && $2 == n { print $3 }' "$results" | median)
  server_median=$(awk -v z="$size" -v n="$name" '$1 == z && $2 == n { print $4 }' "$results" | median)
  printf '%-10s %-22s %4s %16s %14s %16s\n' "$size" "$name" median "$program_median" \
    "$server_median" "$(awk -v p="$program_median" 'BEGIN { printf "%.0f", p * 36 }')"
done
