#!/usr/bin/env bash
# debian_root.sh CACHE RELEASE VARIANT PACKAGE,...: the path of a root tarball of
# that Debian release (a codename such as bookworm, trixie or sid, or "host" for
# this machine's own) that mmdebstrap makes with that variant and those packages
# from the archive apt uses here, made once and kept in CACHE under a name of
# what it holds (a root of other contents is made anew). Its apt sources are in
# the classic one-line /etc/apt/sources.list, as mmdebstrap writes them. Exits
# with status 77, saying why, where none can be made: as a user (mmdebstrap then
# needs subordinate ids in /etc/subuid) or with no archive to reach.
set -euo pipefail
cache=$1
release=$2
variant=$3
include=$4
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the throwaway root is made (mmdebstrap) and entered" \
  "(chroot) as root only; as a user both would need subordinate ids in /etc/subuid" >&2; exit 77; }
command -v mmdebstrap >/dev/null || { echo "SKIPPED: mmdebstrap is not installed" >&2; exit 77; }

# "URI SUITE" for each deb source apt has here, in either of apt's two formats:
# one-line .list files and deb822 .sources stanzas (Enabled: no left out).
apt_sources() {
  local dir
  dir=$(apt-config shell d Dir::Etc::sourceparts/d | sed "s/^d='\(.*\)'$/\1/")
  dir=${dir:-/etc/apt/sources.list.d}
  cat /etc/apt/sources.list "$dir"/*.list 2>/dev/null |
    sed 's/\[[^]]*\]//' | awk '$1 == "deb" { print $2, $3 }'
  for file in "$dir"/*.sources; do
    [ -r "$file" ] || continue
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no")
             for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print uris[u], suites[s]
           types = enabled = ""; nu = ns = 0
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         { key = tolower($1); sub(/:$/, "", key); $1 = "" }
         key == "types" { types = $0 }
         key == "enabled" { enabled = $2 }
         key == "uris" { nu = split($0, uris, " ") }
         key == "suites" { ns = split($0, suites, " ") }
         END { flush() }' "$file"
  done
}
sources=$(apt_sources)
# The Debian archive's mirror and its security archive's, as apt here names them.
mirror=$(awk '$1 !~ /security/ && $2 !~ /-(security|backports)$/ && $1 ~ /\/debian\/?$/ { print $1; exit }' \
  <<<"$sources")
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
security=$(awk '$2 ~ /-security$/ { print $1; exit }' <<<"$sources")
security=${security:-${mirror%/debian}/debian-security}
security=${security%/}

if [ "$release" = host ]; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  # Unstable's os-release names testing's codename beside "sid".
  grep -q sid /etc/debian_version 2>/dev/null && release=sid
  [ -n "$release" ] || release=sid
fi
case $release in
  sid | unstable) suites=("deb $mirror sid main") ;;
  *) suites=("deb $mirror $release main" "deb $mirror $release-updates main"
             "deb $security $release-security main") ;;
esac
key=$(printf '%s\n' "$release" "$variant" "$include" "${suites[@]}" Check-Valid-Until | sha256sum | cut -c1-16)
mkdir -p "$cache"
root_tar=$(cd "$cache" && pwd)/root-$release-$key.tar
if [ ! -s "$root_tar" ]; then
  rm -rf "$cache"/root-"$release"-*.tar "$cache/partial-$release.tar"
  # Made under another name (mmdebstrap tells the format by it) and renamed
  # whole, so that a run cut short leaves no root that looks made.
  # A mirror may be a snapshot whose Release files are past the date they are
  # valid until (unstable's and the security archive's say one): their
  # signatures are still checked, their age is not.
  if ! mmdebstrap --quiet --variant="$variant" --include="$include" \
    --aptopt='Acquire::Check-Valid-Until "false"' "$release" \
    "$cache/partial-$release.tar" "${suites[@]}" >"$cache/mmdebstrap-$release.log" 2>&1; then
    rm -rf "$cache/partial-$release.tar"
    tail -n 5 "$cache/mmdebstrap-$release.log" >&2
    echo "SKIPPED: no $release root could be made from $mirror (log above)" >&2
    exit 77
  fi
  mv "$cache/partial-$release.tar" "$root_tar"
fi
echo "$root_tar"
