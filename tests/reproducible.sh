#!/usr/bin/env bash
# Builds the release of HEAD twice, each in a fresh clone (at paths of different
# lengths), one after the other (so at other times), under umask 022 and TZ UTC
# and then under umask 002 and TZ Pacific/Auckland, and compares every file of
# both dist/ folders byte for byte. Names the files that differ, and shows how
# with diffoscope where it is installed. Uncommitted changes are not built.
set -euo pipefail
repo=$(git rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
a=$(mktemp -d /tmp/kelpforge-a.XXXXXX)
b=$(mktemp -d /tmp/kelpforge-b-a-longer-path.XXXXXX)
trap 'rm -rf "$a" "$b"' EXIT

# release FOLDER UMASK TZ: a clone of the commit in FOLDER/src and its release.
release() {
  git clone -q --no-checkout "$repo" "$1/src"
  git -C "$1/src" checkout -q --detach "$commit"
  echo "Building the release of ${commit:0:12} in $1/src (umask $2, TZ=$3)"
  (cd "$1/src" && umask "$2" && TZ=$3 make --no-print-directory release >"$1/log" 2>&1) ||
    { tail -n 30 "$1/log"; echo "FAILED: make release in $1/src (log above)"; exit 1; }
}
release "$a" 022 UTC
release "$b" 002 Pacific/Auckland

first=$a/src/dist
second=$b/src/dist
names=$( (cd "$first" && find . -type f; cd "$second" && find . -type f) | LC_ALL=C sort -u)
differ=0
for name in $names; do
  if ! cmp -s "$first/$name" "$second/$name"; then
    echo "DIFFERS: ${name#./}"
    differ=$((differ + 1))
    if command -v diffoscope >/dev/null && [ -f "$first/$name" ] && [ -f "$second/$name" ]; then
      diffoscope --text - "$first/$name" "$second/$name" | head -n 80 || true
    fi
  fi
done
count=$(wc -w <<<"$names")
if [ "$differ" -ne 0 ]; then
  echo "$differ of $count files differ between the two builds"
  exit 1
fi
echo "both builds gave the same $count files, byte for byte:"
(cd "$first" && cat SHA256SUMS)
