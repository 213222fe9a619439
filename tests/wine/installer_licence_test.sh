#!/bin/sh
# installer_licence_test.sh INSTALLER WINE...: started as a user starts it, on
# the X server in $DISPLAY and in the wine prefix $WINEPREFIX, the installer
# opens on its licence page; Escape there cancels it, and nothing is installed.
# WINE... is the command that runs wine: wine64, or setarch's words before it.
set -u
if [ $# -lt 2 ] || [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "usage: DISPLAY=X WINEPREFIX=PREFIX installer_licence_test.sh INSTALLER WINE..." >&2
  exit 2
fi
installer=$1
shift
[ -f "$installer" ] || { echo "missing: $installer (make windows builds it)" >&2; exit 1; }
folder="$WINEPREFIX/drive_c/Program Files/Kelpforge Tunnel"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$@" "$installer" &
setup=$!
# The first page, by the title NSIS gives it.
window=$(timeout 60 xdotool search --sync --name 'Kelpforge Tunnel .* Setup: License Agreement' | head -n 1)
if [ -n "$window" ]; then
  xdotool key --window "$window" Escape
else
  fail "no licence page within 60 s"
  kill "$setup" 2>/dev/null
fi
wait "$setup"
wineserver -w
[ ! -e "$folder" ] || fail "cancelling on the licence page left $folder"
[ $failures -eq 0 ] && echo "the installer opens on the licence; Escape cancels it, installing nothing"
exit $((failures != 0))
