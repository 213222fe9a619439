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
status=0
for screen in 640x480 1280x960; do
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
  server=$!
  while [ ! -s "$ready" ] && kill -0 $server 2>/dev/null; do sleep 0.1; done
  DISPLAY=:$(cat "$ready")
  export DISPLAY
  rm -f "$ready"
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  sleep 1
  wineserver -k 2>/dev/null
  "$2" "$1" | tr -d '\r' | { [ "$screen" = 640x480 ] && cat || tail -n +2; } || status=1
  wineserver -k 2>/dev/null
  kill $manager $server 2>/dev/null
  wait $manager $server 2>/dev/null
done
exit $status
