#!/bin/sh
# make_packages.sh WORK ZIP INSTALLER VERSION URL EXE SCR LICENSE README ICO NSI:
# the portable zip and the installer of the built EXE and SCR. Both hold the
# same exe, screen saver, licence (in Windows line ends) and square icon; the
# zip adds the read-me. The files are gathered in WORK, in a folder named as
# the zip, with modes and times made the same for every build
# (normalise_tree.cmake), so both come out byte for byte the same from the same
# commit. WORK/uninstall.exe is the uninstaller as the installer holds it.
#
# With a key in the environment (SIGN_PKCS12 or SIGN_PKCS11_KEY, as sign.sh
# reads them) the exe and the screen saver are signed before they are packed,
# and the uninstaller and the installer as makensis writes them; URL is the
# address their signatures name. Without one nothing is signed.
set -eu
if [ $# -ne 11 ]; then
  echo "usage: make_packages.sh WORK ZIP INSTALLER VERSION URL EXE SCR LICENSE README ICO NSI" >&2
  exit 2
fi
work=$1 zip=$2 installer=$3 version=$4 url=$5 exe=$6 scr=$7 license=$8 readme=$9
shift 9
ico=$1 nsi=$2
here=$(cd "$(dirname "$0")" && pwd)
sign=
if [ -n "${SIGN_PKCS12:-}${SIGN_PKCS11_KEY:-}" ]; then
  sign=$here/sign.sh
  export KELPFORGE_SIGN_URL="$url"
fi

stem=$(basename "$zip" .zip)
folder=$work/$stem
rm -rf "$work"
mkdir -p "$folder"
cp "$exe" "$folder/kelpforge-tunnel.exe"
cp "$scr" "$folder/kelpforge-tunnel.scr"
cp "$license" "$folder/LICENSE.txt"
cp "$readme" "$folder/README.txt"
cp "$ico" "$folder/kelpforge-tunnel.ico"
if [ -n "$sign" ]; then
  "$sign" "$folder/kelpforge-tunnel.exe"
  "$sign" "$folder/kelpforge-tunnel.scr"
fi
cmake -DTREE="$work" -P "$here/normalise_tree.cmake"

# -X: no owner ids or Unix times beyond the standard ones. The members are
# named in order rather than found, and the zip's times are local ones, so
# they are taken in UTC.
rm -f "$zip"
(cd "$work" && TZ=UTC zip -q -X "$zip.part" "$stem/" "$stem/LICENSE.txt" "$stem/README.txt" \
  "$stem/kelpforge-tunnel.exe" "$stem/kelpforge-tunnel.ico" "$stem/kelpforge-tunnel.scr")
mv "$zip.part" "$zip"

# What the install writes besides its uninstaller, for the size it shows.
payload=$(cat "$folder/kelpforge-tunnel.exe" "$folder/kelpforge-tunnel.scr" \
  "$folder/LICENSE.txt" "$folder/kelpforge-tunnel.ico" | wc -c)
# The copyright's year is that of the release's date (SOURCE_DATE_EPOCH, or the
# last commit's), so that the same commit makes the same installer in any year.
year=$(date -u -d "@$("$here/../../tools/source_date_epoch.sh")" +%Y)
rm -f "$installer"
set -- -V2 -NOCD -DVERSION="$version" -DYEAR="$year" -DURL="$url" -DPAYLOAD_BYTES="$payload" \
  -DEXE="$folder/kelpforge-tunnel.exe" -DSCR="$folder/kelpforge-tunnel.scr" \
  -DLICENSE="$folder/LICENSE.txt" -DICO="$folder/kelpforge-tunnel.ico" \
  -DUNINSTALLER_COPY="$work/uninstall.exe" -DOUTFILE="$installer.part"
[ -z "$sign" ] || set -- "$@" -DSIGN="$sign"
if ! makensis "$@" "$nsi"; then
  rm -f "$installer.part"
  exit 1
fi
mv "$installer.part" "$installer"
