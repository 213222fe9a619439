#!/usr/bin/env bash
# Builds the release of HEAD twice, one after the other (so at other times), at
# paths of different lengths: in a fresh clone under umask 022 and TZ UTC, and
# from its source tarball (git archive, so no git) under umask 002 and TZ
# Pacific/Auckland. Compares every file of both dist/ folders byte for byte; the
# tarball's release has no source tarball of its own, and its SHA256SUMS lacks
# only that line. Names the files that differ, and shows how with diffoscope
# where it is installed. Uncommitted changes are not built.
set -euo pipefail
repo=$(git rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
a=$(mktemp -d /tmp/kelpforge-a.XXXXXX)
b=$(mktemp -d /tmp/kelpforge-b-a-longer-path.XXXXXX)
trap 'rm -rf "$a" "$b"' EXIT

# release FOLDER UMASK TZ clone|tarball: the commit in FOLDER/src, cloned or
# unpacked from its source tarball, and its release.
release() {
  if [ "$4" = clone ]; then
    git clone -q --no-checkout "$repo" "$1/src"
    git -C "$1/src" checkout -q --detach "$commit"
  else
    git -C "$repo" archive --format=tar --prefix=src/ "$commit" | tar -x -C "$1"
  fi
  echo "Building the release of ${commit:0:12} in $1/src, from its $4 (umask $2, TZ=$3)"
  (cd "$1/src" && umask "$2" && TZ=$3 make --no-print-directory release >"$1/log" 2>&1) ||
    { tail -n 30 "$1/log"; echo "FAILED: make release in $1/src (log above)"; exit 1; }
}
release "$a" 022 UTC clone
release "$b" 002 Pacific/Auckland tarball

first=$a/src/dist
second=$b/src/dist
source_tarball=$(cd "$first" && ls kelpforge-tunnel-*[0-9].tar.gz)
if [ -e "$second/$source_tarball" ]; then
  echo "UNEXPECTED: a $source_tarball from the source tarball's release"
  exit 1
fi
grep -v " $source_tarball\$" "$first/SHA256SUMS" >"$a/SHA256SUMS.without-source"
names=$( (cd "$first" && find . -type f; cd "$second" && find . -type f) | LC_ALL=C sort -u)
differ=0
for name in $names; do
  [ "$name" != "./$source_tarball" ] || continue
  if [ "$name" = ./SHA256SUMS ]; then
    cmp -s "$a/SHA256SUMS.without-source" "$second/SHA256SUMS" || { echo "DIFFERS: SHA256SUMS"; differ=$((differ + 1)); }
    continue
  fi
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
echo "the clone and the source tarball gave the same $((count - 1)) files, byte for byte" \
     "(the clone's release also has $source_tarball):"
(cd "$first" && cat SHA256SUMS)
