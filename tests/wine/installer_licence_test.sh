#!/bin/sh
# installer_licence_test.sh INSTALLER WINE...: started as a user starts it, on
# the X server in $DISPLAY and in the wine prefix $WINEPREFIX, the installer
# opens on its welcome page and Enter leads to the licence; Escape there
# cancels it, and nothing is installed.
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
user_folder=$("$@" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')'\Programs\Kelpforge Tunnel'
user_folder=$("$@" winepath -u "$user_folder" 2>/dev/null)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$@" "$installer" &
setup=$!
# The welcome page, then, on Enter, the licence, by the titles they bear.
welcome=$(timeout 60 xdotool search --sync --name '^Kelpforge Tunnel .* Setup$' | head -n 1)
window=
if [ -n "$welcome" ]; then
  xdotool key --window "$welcome" Return
  window=$(timeout 60 xdotool search --sync --name 'Kelpforge Tunnel .* Setup: License Agreement' | head -n 1)
fi
if [ -n "$window" ]; then
  xdotool key --window "$window" Escape
else
  fail "no welcome page, or no licence page after it, within 60 s"
  kill "$setup" 2>/dev/null
fi
wait "$setup"
wineserver -w
[ ! -e "$folder" ] || fail "cancelling on the licence page left $folder"
[ -n "$user_folder" ] && [ ! -e "$user_folder" ] || fail "cancelling on the licence page left '$user_folder'"
[ $failures -eq 0 ] && echo "the installer opens on its welcome, then the licence; Escape cancels it, installing nothing"
exit $((failures != 0))
