#!/bin/sh
# zip_test.sh ZIP EXE SCR: the portable zip holds one folder with exactly the
# built exe, the screen saver and a read-me in Windows line ends, and nothing else.
set -u
if [ $# -ne 3 ]; then
  echo "usage: zip_test.sh ZIP EXE SCR" >&2
  exit 2
fi
zip=$1
exe=$2
saver=$3
for file in "$zip" "$exe" "$saver"; do
  [ -f "$file" ] || { echo "missing: $file (make windows builds it)" >&2; exit 1; }
done
folder=$(basename "$zip" .zip)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
expected="$folder/ $folder/README.txt $folder/kelpforge-tunnel.exe $folder/kelpforge-tunnel.scr "
[ "$names" = "$expected" ] || fail "the zip holds '$names', not '$expected'"
unzip -p "$zip" "$folder/kelpforge-tunnel.exe" | cmp -s - "$exe" || fail "the exe is not the built one"
unzip -p "$zip" "$folder/kelpforge-tunnel.scr" | cmp -s - "$saver" ||
  fail "the screen saver is not the built one"
readme=$(unzip -p "$zip" "$folder/README.txt")
lines=$(printf '%s\n' "$readme" | wc -l)
crlf=$(printf '%s\n' "$readme" | grep -c "$(printf '\r')\$")
[ "$lines" -gt 5 ] && [ "$crlf" -eq "$lines" ] || fail "the read-me has $crlf of $lines lines ending in CR LF"
printf '%s\n' "$readme" | grep -q "Escape" || fail "the read-me does not say how to quit"
printf '%s\n' "$readme" | grep -q "right-click kelpforge-tunnel.scr and pick Install" ||
  fail "the read-me does not say how to choose the screen saver"
[ $failures -eq 0 ] && echo "the zip holds the exe, the screen saver and the read-me"
exit $((failures != 0))
