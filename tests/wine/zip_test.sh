#!/bin/sh
# zip_test.sh ZIP EXE SCR ICO: the portable zip holds one folder with exactly
# the built exe, the screen saver, the square icon file, a read-me and the
# licence in Windows line ends, and nothing else.
set -u
if [ $# -ne 4 ]; then
  echo "usage: zip_test.sh ZIP EXE SCR ICO" >&2
  exit 2
fi
zip=$1
exe=$2
saver=$3
icon=$4
for file in "$zip" "$exe" "$saver" "$icon"; do
  [ -f "$file" ] || { echo "missing: $file (make windows builds it)" >&2; exit 1; }
done
folder=$(basename "$zip" .zip)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
expected="$folder/ $folder/LICENSE.txt $folder/README.txt $folder/kelpforge-tunnel.exe $folder/kelpforge-tunnel.ico $folder/kelpforge-tunnel.scr "
[ "$names" = "$expected" ] || fail "the zip holds '$names', not '$expected'"
unzip -p "$zip" "$folder/kelpforge-tunnel.exe" | cmp -s - "$exe" || fail "the exe is not the built one"
unzip -p "$zip" "$folder/kelpforge-tunnel.scr" | cmp -s - "$saver" ||
  fail "the screen saver is not the built one"
unzip -p "$zip" "$folder/kelpforge-tunnel.ico" | cmp -s - "$icon" || fail "the icon is not the built one"
# Each text: its lines all end in CR LF, and it says what it is for.
for entry in "README.txt:Escape" "LICENSE.txt:Permission is hereby granted" \
             "LICENSE.txt:Copyright (c) 2026 the Kelpforge Tunnel authors" "README.txt:LICENSE.txt" \
             "README.txt:right-click kelpforge-tunnel.scr and pick Install"; do
  name=${entry%%:*}
  text=$(unzip -p "$zip" "$folder/$name")
  lines=$(printf '%s\n' "$text" | wc -l)
  crlf=$(printf '%s\n' "$text" | grep -c "$(printf '\r')\$")
  [ "$lines" -gt 5 ] && [ "$crlf" -eq "$lines" ] || fail "$name has $crlf of $lines lines ending in CR LF"
  printf '%s\n' "$text" | grep -qF "${entry#*:}" || fail "$name does not say '${entry#*:}'"
done
[ $failures -eq 0 ] && echo "the zip holds the exe, the screen saver, the icon, its read-me and the licence"
exit $((failures != 0))
