#!/bin/sh
# saver_cpu.sh SAVER [SECONDS] [RUNS]: the screen saver's processor use as it runs
# for hours: on a private 1920x1080 Xvfb, drawing into the root window at the
# default 60 frames/s, and unpaced (--delay 0) for comparison. Each run counts
# the saver's and the X server's user and system time over SECONDS (10 unless
# told) after a second of warm-up; prints every run and the medians of RUNS (5).
set -u
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: saver_cpu.sh SAVER [SECONDS] [RUNS]" >&2
  exit 2
fi
saver=$1
seconds=${2:-10}
runs=${3:-5}
[ -x "$saver" ] || { echo "no saver at $saver (make build builds it)" >&2; exit 1; }
ticks=$(getconf CLK_TCK)
. "$(dirname "$0")/private_screen.sh"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
start_screen 1920x1080

printf '%-22s %4s %14s %14s %16s\n' "saver on 1920x1080" run "saver, % core" "Xvfb, % core" "saver CPU s/hour"
for pacing in default unpaced; do
  for run in $(seq "$runs"); do
    if [ $pacing = default ]; then "$saver" --root & else "$saver" --root --delay 0 & fi
    pid=$!
    sleep 1
    saver_start=$(cpu_ticks $pid)
    server_start=$(cpu_ticks $server)
    sleep "$seconds"
    saver_used=$(( $(cpu_ticks $pid) - saver_start ))
    server_used=$(( $(cpu_ticks $server) - server_start ))
    kill -TERM $pid
    wait $pid
    saver_share=$(awk -v t=$saver_used -v s="$seconds" -v hz="$ticks" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
    server_share=$(awk -v t=$server_used -v s="$seconds" -v hz="$ticks" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
    per_hour=$(awk -v p=$saver_share 'BEGIN { printf "%.0f", p * 36 }')
    printf '%-22s %4s %14s %14s %16s\n' "$pacing" "$run" "$saver_share" "$server_share" "$per_hour"
    echo "$pacing $saver_share $server_share" >>"$results"
  done
done
kill $server
wait $server 2>/dev/null

for pacing in default unpaced; do
  saver_median=$(awk -v p=$pacing '$1 == p { print $2 }' "$results" | median)
  server_median=$(awk -v p=$pacing '$1 == p { print $3 }' "$results" | median)
  printf '%-22s %4s %14s %14s %16s\n' "$pacing" median "$saver_median" "$server_median" \
    "$(awk -v p="$saver_median" 'BEGIN { printf "%.0f", p * 36 }')"
done
