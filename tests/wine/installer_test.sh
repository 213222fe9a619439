#!/bin/sh
# installer_test.sh INSTALLER EXE SCR WINE...: installs silently (/S) into the
# wine prefix named by $WINEPREFIX, checks the program, the screen saver in the
# system folder, the Start-menu entry and the uninstaller's registration (with
# the size Windows shows, that of the installed files); with
# the saver chosen, uninstalls silently with the registered command, and checks
# that the prefix's drive, the system folder, the choice of saver and the
# registration are as before. WINE... is the command that runs wine: wine64, or
# setarch's words before it.
set -u
if [ $# -lt 4 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX installer_test.sh INSTALLER EXE SCR WINE..." >&2
  exit 2
fi
installer=$1
exe=$2
saver=$3
shift 3
wine=$*  # words without spaces, split again where it is used
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelpforgeTunnel'
folder="$WINEPREFIX/drive_c/Program Files/Kelpforge Tunnel"
system_saver="$WINEPREFIX/drive_c/windows/system32/kelpforge-tunnel.scr"
desktop='HKCU\Control Panel\Desktop'
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelpforge Tunnel.lnk"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for file in "$installer" "$exe" "$saver"; do
  [ -f "$file" ] || { echo "missing: $file (make windows builds it)" >&2; exit 1; }
done

# Every file and folder on the prefix's C: drive outside the Windows folder,
# where wine keeps its own changing state.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort)
}
# registered NAME [KEY]: the value's data, from the uninstaller's key unless named.
registered() {
  $wine reg query "${2:-$key}" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# The uninstaller copies itself to the temporary folder and returns at once;
# the prefix's server waits for that copy too, and ends: the next program
# started in the prefix gets a server of its own.
wait_for_prefix() {
  wineserver -w
  wineserver -k 2>/dev/null
}

# A server left by another run may hold on to a display that has gone.
wineserver -k 2>/dev/null
wineserver -w

before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
snapshot >"$before"
[ -z "$(registered DisplayName)" ] || fail "a registration exists before installing"
[ ! -e "$system_saver" ] || fail "a screen saver is in the system folder before installing"

$wine "$installer" /S || fail "the installer ended with status $?"
wait_for_prefix
cmp -s "$folder/kelpforge-tunnel.exe" "$exe" || fail "the installed exe is not the built one"
grep -q "Permission is hereby granted" "$folder/LICENSE.txt" || fail "no licence beside the program"
cmp -s "$system_saver" "$saver" || fail "the system folder's screen saver is not the built one"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ "$(registered DisplayName)" = "Kelpforge Tunnel" ] || fail "no DisplayName registered"
[ "$(registered Publisher)" = "Kelpforge" ] || fail "no Publisher registered"
quiet=$(registered QuietUninstallString)
[ "$quiet" = '"C:\Program Files\Kelpforge Tunnel\uninstall.exe" /S' ] ||
  fail "QuietUninstallString is '$quiet'"
uninstall=$(registered UninstallString)
[ "$uninstall" = '"C:\Program Files\Kelpforge Tunnel\uninstall.exe"' ] ||
  fail "UninstallString is '$uninstall'"
# The size "Apps & features" shows, in KB, whole ones either way.
bytes=$(cat "$folder/kelpforge-tunnel.exe" "$folder/LICENSE.txt" "$folder/uninstall.exe" \
  "$system_saver" | wc -c)
size=$(registered EstimatedSize)  # a REG_DWORD, as 0x...
case $size in
  0x[0-9a-f]*) size=$((size)) ;;
  *) size=-1 ;;
esac
[ "$size" -ge $((bytes / 1024)) ] && [ "$size" -le $(((bytes + 1023) / 1024)) ] ||
  fail "EstimatedSize is $size KB (-1: none); the installed files hold $bytes bytes"

# Chosen, as Screen Saver Settings stores it: the uninstaller takes the choice back.
$wine reg add "$desktop" /v SCRNSAVE.EXE /d 'C:\windows\system32\kelpforge-tunnel.scr' /f \
  >/dev/null 2>&1 || fail "cannot choose the screen saver"
$wine 'C:\Program Files\Kelpforge Tunnel\uninstall.exe' /S || fail "the uninstaller ended with status $?"
wait_for_prefix
# The uninstaller's running copy is deleted when Windows next starts.
$wine wineboot --restart
wait_for_prefix
snapshot >"$after"
if ! diff -u "$before" "$after"; then
  fail "the uninstaller left files behind or took some away (above)"
fi
[ -z "$(registered DisplayName)" ] || fail "the registration is still there"
[ ! -e "$system_saver" ] || fail "the screen saver is still in the system folder"
[ -z "$(registered SCRNSAVE.EXE "$desktop")" ] || fail "the screen saver is still chosen"

[ $failures -eq 0 ] && echo "installed and uninstalled silently; nothing left behind"
exit $((failures != 0))
