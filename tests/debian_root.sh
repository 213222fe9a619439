#!/usr/bin/env bash
# debian_root.sh CACHE VARIANT PACKAGE,...: the path of a Debian 12 root tarball
# that mmdebstrap makes with that variant and those packages from the archive
# apt uses here, made once and kept in CACHE under a name of what it holds (a
# root of other contents is made anew). Exits with status 77, saying why, where
# none can be made: as a user (mmdebstrap then needs subordinate ids in
# /etc/subuid) or with no archive to reach.
set -euo pipefail
cache=$1
variant=$2
include=$3
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the throwaway root is made (mmdebstrap) and entered" \
  "(chroot) as root only; as a user both would need subordinate ids in /etc/subuid" >&2; exit 77; }
command -v mmdebstrap >/dev/null || { echo "SKIPPED: mmdebstrap is not installed" >&2; exit 77; }
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
suites=("deb $mirror bookworm main" "deb $mirror bookworm-updates main"
        "deb ${mirror%/debian}/debian-security bookworm-security main")
key=$(printf '%s\n' "$variant" "$include" "${suites[@]}" | sha256sum | cut -c1-16)
mkdir -p "$cache"
root_tar=$(cd "$cache" && pwd)/root-$key.tar
if [ ! -s "$root_tar" ]; then
  rm -rf "$cache"/root-*.tar "$cache/partial.tar"
  # Made under another name (mmdebstrap tells the format by it) and renamed
  # whole, so that a run cut short leaves no root that looks made.
  if ! mmdebstrap --quiet --variant="$variant" --include="$include" bookworm "$cache/partial.tar" \
    "${suites[@]}" >"$cache/mmdebstrap.log" 2>&1; then
    rm -rf "$cache/partial.tar"
    tail -n 5 "$cache/mmdebstrap.log" >&2
    echo "SKIPPED: no Debian 12 root could be made from $mirror (log above)" >&2
    exit 77
  fi
  mv "$cache/partial.tar" "$root_tar"
fi
echo "$root_tar"
