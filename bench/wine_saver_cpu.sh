#!/bin/sh
# wine_saver_cpu.sh SAVER.scr WINE64: the screen saver's CPU use at one frame
# per refresh (wine reports no refresh rate, so the saver's 60 frames/s), run
# as "/s" under wine on a private 1920x1080 Xvfb with openbox. Three runs of
# 30 s, each after 5 s of start-up; prints the median CPU time per hour of the
# saver's process, and of the X server that takes its frames. WINEPREFIX names
# the prefix to use.
set -u
if [ $# -ne 2 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX wine_saver_cpu.sh SAVER.scr WINE64" >&2
  exit 2
fi
[ -f "$1" ] || { echo "no screen saver at $1 (make windows builds it)" >&2; exit 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
ticks=$(getconf CLK_TCK)
seconds=30

. "$(dirname "$0")/private_screen.sh"

median() {
  sort -n | sed -n 2p
}

saver_runs=$(mktemp)
server_runs=$(mktemp)
trap 'rm -f "$saver_runs" "$server_runs"' EXIT
for run in 1 2 3; do
  start_screen 1920x1080
  start_window_manager
  wineserver -k 2>/dev/null
  # Without address-space randomisation, as the tests start wine.
  setarch x86_64 -R "$2" "$1" /s &
  saver=$!
  sleep 5
  saver_before=$(cpu_ticks $saver)
  server_before=$(cpu_ticks $server)
  sleep $seconds
  saver_after=$(cpu_ticks $saver)
  server_after=$(cpu_ticks $server)
  # Seconds of CPU per hour: ticks per second of the run, times 3600 / ticks per second.
  echo "$saver_before $saver_after" |
    awk -v s=$seconds -v t="$ticks" '{ printf "%.1f\n", ($2 - $1) / t / s * 3600 }' >>"$saver_runs"
  echo "$server_before $server_after" |
    awk -v s=$seconds -v t="$ticks" '{ printf "%.1f\n", ($2 - $1) / t / s * 3600 }' >>"$server_runs"
  kill $saver 2>/dev/null
  wait $saver 2>/dev/null
  wineserver -k 2>/dev/null
  kill $manager $server 2>/dev/null
  wait $manager $server 2>/dev/null
done
saver_cpu=$(median <"$saver_runs")
server_cpu=$(median <"$server_runs")
echo "kelpforge-tunnel.scr /s, 1920x1080 under wine, median of 3 runs of ${seconds} s:"
echo "  the saver:    ${saver_cpu} s of CPU per hour ($(echo "$saver_cpu" | awk '{ printf "%.1f", $1 / 36 }') % of one core)"
echo "  the X server: ${server_cpu} s of CPU per hour ($(echo "$server_cpu" | awk '{ printf "%.1f", $1 / 36 }') % of one core)"
echo "  runs (saver): $(tr '\n' ' ' <"$saver_runs")"
