#!/bin/sh
# installer_test.sh INSTALLER EXE SCR ICO URL WINE...: installs silently (/S)
# into the wine prefix named by $WINEPREFIX, in each scope and beside each other:
# - for the user alone (the default): the program, the square icon and the
#   screen saver beside it under %LOCALAPPDATA%\Programs, the user's own
#   Start-menu entries and registration (HKCU);
# - for all users (/AllUsers): Program Files, the screen saver in the system
#   folder, the Start menu and registration of every user (HKLM);
# each registration with the size Windows shows (that of the installed files),
# the icon and the project's address URL, and each Start menu with the screen
# saver's entry, which opens Screen Saver Settings with it chosen. Each install
# replaces only its own scope's earlier one, in any folder, and keeps the user's
# choice of screen saver; the other scope's stays, and each uninstalls alone.
# Each scope's uninstaller, run with the registered command, leaves the
# prefix's drive, the system folder, the choice of saver and the registrations
# as before, with nothing left for Windows' next start. And a table of silent
# runs with the demo or the screen saver running, which are closed, or what
# they cannot do (a program holding the exe that does not close, a folder that
# cannot be made or written): each ends with its own status, and one that fails
# leaves files, entries and shortcuts as they were. WINE... is the command that
# runs wine: wine64, or setarch's words before it. Needs an X server ($DISPLAY)
# for the demo and the screen saver.
set -u
if [ $# -lt 6 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX installer_test.sh INSTALLER EXE SCR ICO URL WINE..." >&2
  exit 2
fi
installer=$1
exe=$2
saver=$3
icon=$4
url=$5
shift 5
wine=$*  # words without spaces, split again where it is used
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\KelpforgeTunnel'
system_saver="$WINEPREFIX/drive_c/windows/system32/kelpforge-tunnel.scr"
desktop='HKCU\Control Panel\Desktop'
failures=0
# (row: the row of the table below being tried, if any.)
row=
fail() {
  printf 'FAIL: %s%s\n' "${row:+$row: }" "$*" >&2
  failures=$((failures + 1))
}
for file in "$installer" "$exe" "$saver" "$icon"; do
  [ -f "$file" ] || { echo "missing: $file (make windows builds it)" >&2; exit 1; }
done

# Every file and folder on the prefix's C: drive outside the Windows folder,
# where wine keeps its own changing state.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort)
}
# registered ROOT NAME [KEY]: the value's data, from the uninstaller's key
# under ROOT (HKCU or HKLM) unless KEY is named.
registered() {
  $wine reg query "${3:-$1\\$key}" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The uninstaller copies itself to the temporary folder and returns at once;
# the prefix's server waits for that copy too, and ends: the next program
# started in the prefix gets a server of its own.
wait_for_prefix() {
  wineserver -w
  wineserver -k 2>/dev/null
}
# run_uninstall ROOT: runs the quiet uninstall command registered under ROOT
# as Windows runs it, whole (from a batch file in the Windows folder, outside
# the snapshot); its status is the uninstaller's.
run_uninstall() {
  quiet=$(registered "$1" QuietUninstallString)
  location=$(registered "$1" InstallLocation)
  [ "$quiet" = "\"$location\\uninstall.exe\" /S _?=$location" ] ||
    fail "$1: QuietUninstallString is '$quiet'"
  printf '@%s\r\n@exit %%ERRORLEVEL%%\r\n' "$quiet" >"$WINEPREFIX/drive_c/windows/kelpforge-uninstall.bat"
  $wine cmd /c 'C:\windows\kelpforge-uninstall.bat' >/dev/null 2>&1
  uninstalled=$?
  rm -f "$WINEPREFIX/drive_c/windows/kelpforge-uninstall.bat"
  return $uninstalled
}
uninstall() {
  run_uninstall "$1" || fail "the uninstaller ($1) ended with status $?"
  wait_for_prefix
}
install() {
  $wine "$installer" /S "$@" || fail "the installer ($*) ended with status $?"
  wait_for_prefix
}
# unix_path WINDOWS_PATH
unix_path() {
  $wine winepath -u "$1" 2>/dev/null | tr -d '\r'
}

# A server left by another run may hold on to a display that has gone.
wineserver -k 2>/dev/null
wineserver -w

local_data=$($wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
user_programs=$($wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs'
user_folder="$local_data\\Programs\\Kelpforge Tunnel"
all_folder='C:\Program Files\Kelpforge Tunnel'
other_folder="$local_data\\Kelpforge"
user_shortcut="$(unix_path "$user_programs")/Kelpforge Tunnel.lnk"
all_shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelpforge Tunnel.lnk"
case $local_data in
  [A-Z]:\\*) ;;
  *) echo "cannot read the prefix's %LOCALAPPDATA% ('$local_data')" >&2; exit 1 ;;
esac

# installed SCOPE FOLDER: the install of SCOPE (user or all) in the Windows
# FOLDER is whole.
installed() {
  scope=$1
  windows_folder=$2
  folder=$(unix_path "$windows_folder")
  if [ "$scope" = user ]; then
    root=HKCU other=HKLM shortcut=$user_shortcut other_shortcut=$all_shortcut
    scr="$folder/kelpforge-tunnel.scr"
    windows_scr="$windows_folder\\kelpforge-tunnel.scr"
  else
    root=HKLM other=HKCU shortcut=$all_shortcut other_shortcut=$user_shortcut
    scr=$system_saver
    windows_scr='C:\windows\system32\kelpforge-tunnel.scr'
    [ ! -e "$folder/kelpforge-tunnel.scr" ] || fail "$scope: a screen saver is beside the program"
  fi
  cmp -s "$folder/kelpforge-tunnel.exe" "$exe" || fail "$scope: the installed exe is not the built one"
  cmp -s "$folder/kelpforge-tunnel.ico" "$icon" || fail "$scope: the installed icon is not the built one"
  cmp -s "$scr" "$saver" || fail "$scope: the screen saver ($scr) is not the built one"
  grep -q "Permission is hereby granted" "$folder/LICENSE.txt" || fail "$scope: no licence"
  [ -f "$folder/uninstall.exe" ] || fail "$scope: no uninstaller"
  [ -f "$shortcut" ] || fail "$scope: no Start-menu entry ($shortcut)"
  # Its icon: the square icon file (the link stores the path in UTF-16).
  tr -d '\000' <"$shortcut" | grep -qF "$windows_folder\kelpforge-tunnel.ico" ||
    fail "$scope: the Start-menu entry does not show the square icon"
  # The screen saver's entry: Screen Saver Settings with this one chosen.
  saver_shortcut="${shortcut%.lnk} screen saver.lnk"
  tr -d '\000' <"$saver_shortcut" 2>/dev/null |
    grep -qiF "desk.cpl,InstallScreenSaver $windows_scr" ||
    fail "$scope: no Start-menu entry opening Screen Saver Settings on $windows_scr"
  for entry in "DisplayName=Kelpforge Tunnel" "Publisher=Kelpforge" \
               "InstallLocation=$windows_folder" "DisplayIcon=$windows_folder\\kelpforge-tunnel.ico" \
               "URLInfoAbout=$url" "HelpLink=$url" \
               "UninstallString=\"$windows_folder\\uninstall.exe\" _?=$windows_folder" \
               "QuietUninstallString=\"$windows_folder\\uninstall.exe\" /S _?=$windows_folder"; do
    value=$(registered $root "${entry%%=*}")
    [ "$value" = "${entry#*=}" ] || fail "$scope: $root ${entry%%=*} is '$value', not '${entry#*=}'"
  done
  # The size "Apps & features" shows, in KB, rounded up; the installer's pages
  # show the same number, computed alike.
  bytes=$(cat "$folder/kelpforge-tunnel.exe" "$folder/kelpforge-tunnel.ico" "$folder/LICENSE.txt" \
    "$folder/uninstall.exe" "$scr" | wc -c)
  size=$(registered $root EstimatedSize)  # a REG_DWORD, as 0x...
  case $size in
    0x[0-9a-f]*) size=$((size)) ;;
    *) size=-1 ;;
  esac
  [ "$size" -eq $(((bytes + 1023) / 1024)) ] ||
    fail "$scope: EstimatedSize is $size KB (-1: none); the installed files hold $bytes bytes"
}
# alone SCOPE: nothing of SCOPE's install (user or all) is registered or in
# the Start menu.
alone() {
  if [ "$1" = user ]; then root=HKCU shortcut=$user_shortcut; else root=HKLM shortcut=$all_shortcut; fi
  [ -z "$(registered $root DisplayName)" ] || fail "a registration under $root is there"
  [ ! -e "$shortcut" ] && [ ! -e "${shortcut%.lnk} screen saver.lnk" ] ||
    fail "the Start-menu entries of the $1 install are there"
}
# gone WINDOWS_FOLDER: nothing of an install is left there.
gone() {
  [ ! -e "$(unix_path "$1")" ] || fail "the earlier install's folder $1 is still there"
}

before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
snapshot >"$before"
for root in HKCU HKLM; do
  [ -z "$(registered $root DisplayName)" ] || fail "a registration under $root before installing"
done
[ ! -e "$system_saver" ] || fail "a screen saver is in the system folder before installing"

# For the user alone, then for all users beside it, each left alone by the
# other's install and uninstall; then for the user alone in another folder,
# which replaces the user's earlier one.
install
installed user "$user_folder"
install /AllUsers
installed all "$all_folder"
installed user "$user_folder"
uninstall HKLM
alone all
gone "$all_folder"
[ ! -e "$system_saver" ] || fail "the all-users screen saver is still in the system folder"
installed user "$user_folder"
install /AllUsers
install /CurrentUser "/D=$other_folder"
installed user "$other_folder"
gone "$user_folder"
installed all "$all_folder"
uninstall HKLM
alone all

# What a silent run cannot do ends with its status and changes nothing. Over
# the user's install in $other_folder, a table of
#   what is tried | what runs | the command | its status
# where the demo or the screen saver runs with its window, which the installer
# or the uninstaller closes, and the upgrade goes in or the uninstall is whole; a program with the exe's name, with no window to close,
# holds its file (Windows refuses to write a running program's file), for the
# install and the uninstall; a folder cannot be made (its name is longer than
# any the file system holds); and, but for root, whom no folder's mode stops,
# a folder the user may not write.
other_unix=$(unix_path "$other_folder")
state() {
  snapshot
  for root in HKCU HKLM; do
    for value in DisplayVersion InstallLocation UninstallString; do
      printf '%s %s %s\n' "$root" "$value" "$(registered $root $value)"
    done
  done
}
# has_window PROGRAM: PROGRAM shows a window on the X server.
has_window() {
  xwininfo -root -children 2>/dev/null | grep -v '"Default IME"' | grep -q "(\"$1\""
}
long_name=$(printf 'k%.0s' $(seq 260))
read_only_row=
[ "$(id -u)" = 0 ] ||
  read_only_row='install into a folder the user may not write|read-only|/D=C:\Read-only\Kelpforge|3'
state_before=$(mktemp)
state_after=$(mktemp)
# The table on its own descriptor: wine reads what is left of standard input.
while IFS='|' read -r row running tried expected <&3; do
  [ -n "$row" ] || continue
  holder=
  case $running in
    kelpforge-tunnel.exe | kelpforge-tunnel.scr)
      $wine "$other_folder\\$running" /s >/dev/null 2>&1 &
      holder=$!
      for _ in $(seq 300); do has_window "$running" && break; sleep 0.1; done
      has_window "$running" || fail "$running shows no window" ;;
    held)
      # ping, which runs for a minute with no window, under the exe's name.
      cp "$WINEPREFIX/drive_c/windows/system32/ping.exe" "$other_unix/kelpforge-tunnel.exe"
      $wine "$other_folder\\kelpforge-tunnel.exe" -n 60 127.0.0.1 >/dev/null 2>&1 &
      holder=$!
      for _ in $(seq 300); do
        pgrep -f 'kelpforge-tunnel.exe -n 60' >/dev/null && break
        sleep 0.1
      done ;;
    read-only)
      mkdir "$WINEPREFIX/drive_c/Read-only"
      chmod a-w "$WINEPREFIX/drive_c/Read-only" ;;
  esac
  state >"$state_before"
  case $tried in
    uninstall) run_uninstall HKCU ;;
    *) $wine "$installer" /S "$tried" >/dev/null 2>&1 ;;
  esac
  got=$?
  [ "$got" = "$expected" ] || fail "ended with status $got, not $expected"
  if [ "$running" = held ]; then
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  elif [ -n "$holder" ]; then
    # Asked to close, it ends: one still running after half a minute fails the
    # row, and is ended here.
    for _ in $(seq 300); do kill -0 "$holder" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$holder" 2>/dev/null; then
      fail "$running was not closed"
      kill "$holder"
      wait "$holder"
    else
      wait "$holder" || fail "$running, asked to close, ended with status $?"
    fi
  fi
  wait_for_prefix
  state >"$state_after"
  if [ "$expected" != 0 ]; then
    diff -u "$state_before" "$state_after" >&2 || fail "changed what is above"
  elif [ "$tried" = uninstall ]; then
    alone user
    gone "$other_folder"
    install "/D=$other_folder"
  else
    installed user "$other_folder"
  fi
  [ "$running" != held ] || cp "$exe" "$other_unix/kelpforge-tunnel.exe"
  [ "$running" != read-only ] || rmdir "$WINEPREFIX/drive_c/Read-only"
done 3<<TABLE
upgrade while the demo runs|kelpforge-tunnel.exe|/D=$other_folder|0
upgrade while the screen saver runs|kelpforge-tunnel.scr|/D=$other_folder|0
uninstall while the demo runs|kelpforge-tunnel.exe|uninstall|0
upgrade while a program holds the exe|held|/D=$other_folder|4
uninstall while a program holds the exe|held|uninstall|4
install into a folder that cannot be made|none|/D=C:\\$long_name|3
$read_only_row
TABLE
row=
rm -f "$state_before" "$state_after"

# Chosen, as Screen Saver Settings stores it: an install over it keeps the choice
# for its own saver, and its uninstaller takes the choice back.
$wine reg add "$desktop" /v SCRNSAVE.EXE /d "$other_folder\\kelpforge-tunnel.scr" /f \
  >/dev/null 2>&1 || fail "cannot choose the screen saver"
install
installed user "$user_folder"
gone "$other_folder"
chosen=$(registered HKCU SCRNSAVE.EXE "$desktop")
[ "$chosen" = "$user_folder\\kelpforge-tunnel.scr" ] || fail "the choice of screen saver is '$chosen'"
uninstall HKCU
[ -z "$(registered HKCU SCRNSAVE.EXE "$desktop")" ] || fail "the screen saver is still chosen"

# For all users alone, chosen, uninstalled.
install /AllUsers
installed all "$all_folder"
$wine reg add "$desktop" /v SCRNSAVE.EXE /d 'C:\windows\system32\kelpforge-tunnel.scr' /f \
  >/dev/null 2>&1 || fail "cannot choose the screen saver"
uninstall HKLM
[ -z "$(registered HKCU SCRNSAVE.EXE "$desktop")" ] || fail "the screen saver is still chosen"

# Nothing is left for Windows' next start, which a user may not ask for: the
# uninstallers' own files are gone once they have ended.
snapshot >"$after"
if ! diff -u "$before" "$after"; then
  fail "the installs and uninstalls left files behind or took some away (above)"
fi
for root in HKCU HKLM; do
  [ -z "$(registered $root DisplayName)" ] || fail "the registration under $root is still there"
done
[ ! -e "$system_saver" ] || fail "the screen saver is still in the system folder"

[ $failures -eq 0 ] &&
  echo "installed for the user and for all users, over each other, and uninstalled; nothing left behind"
exit $((failures != 0))
