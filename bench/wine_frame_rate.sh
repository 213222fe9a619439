#!/bin/sh
# wine_frame_rate.sh BENCH.exe WINE64: runs the Win32 frame-rate benchmark under
# wine on a private Xvfb with openbox, once per screen size. WINEPREFIX names
# the prefix to use.
set -u
if [ $# -ne 2 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX wine_frame_rate.sh BENCH.exe WINE64" >&2
  exit 2
fi
[ -f "$1" ] || { echo "no benchmark at $1 (make windows builds it)" >&2; exit 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
. "$(dirname "$0")/private_screen.sh"
status=0
for screen in 640x480 1280x960; do
  start_screen "$screen"
  start_window_manager
  wineserver -k 2>/dev/null
  "$2" "$1" | tr -d '\r' | { [ "$screen" = 640x480 ] && cat || tail -n +2; } || status=1
  wineserver -k 2>/dev/null
  kill $manager $server 2>/dev/null
  wait $manager $server 2>/dev/null
done
exit $status
