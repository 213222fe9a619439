#!/usr/bin/env bash
# autopkgtest_test.sh PACKAGES CACHE: the source package's autopkgtests
# (debian/tests), run by autopkgtest against the .debs in PACKAGES (the package
# test's) in a throwaway root of this machine's Debian release: a root made once
# by mmdebstrap from the archive apt here uses, kept in CACHE (tools/debian_root.sh;
# about 1 minute to make, 600 MB),
# unpacked afresh for each run into a folder of its own, and entered with
# autopkgtest's chroot runner inside private mount, PID and IPC namespaces that
# give it /proc and /dev. Nothing is installed on the machine itself. Skips, saying
# why, where no root can be made or entered.
set -euo pipefail
packages=$(cd "$1" && pwd)
cache=$2
skip() { echo "SKIPPED: $*"; exit 77; }

# What the tests and the packages need, in the root from the start (and what
# autopkgtest unpacks the .dsc with), so that a run installs only the packages
# under test.
command -v autopkgtest >/dev/null || skip "autopkgtest is not installed"
dsc=$(ls "$packages"/kelpforge-tunnel_*.dsc)
debs=("$packages"/kelpforge-tunnel_*.deb "$packages"/kelpforge-tunnel-saver_*.deb
      "$packages"/kelpforge-capture_*.deb)
# The packages' own dependencies, as this release names its libraries (the first
# of each set of alternatives, with no version).
depends=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; echo; done |
  tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | grep . | sort -u | paste -sd,)
include=apt-utils,dpkg-dev,python3,x11-apps,x11-utils,xauth,xdotool,xvfb,procps,$depends
status=0
root_tar=$("$(dirname "$0")/../tools/debian_root.sh" "$cache" host apt "$include") || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || { echo "FAILED: the root (tools/debian_root.sh said why above)"; exit 1; }

work=$(mktemp -d /tmp/kelpforge-autopkgtest.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root"
tar -xf "$root_tar" -C "$work/root" --exclude=./dev
mkdir -p "$work/root/dev"
cp "$dsc" "${dsc%.dsc}".debian.tar.* "$(dirname "$dsc")"/kelpforge-tunnel_*.orig.tar.* "$work/"

# In namespaces of its own, so that the mounts go with it whatever happens and
# the saver's shared memory is counted apart from the machine's.
status=0
unshare --mount --pid --ipc --fork --propagation private bash -c '
  set -e
  mount -t proc proc "$1/root/proc"
  mount --rbind /dev "$1/root/dev"
  shift
  exec autopkgtest "$@"' - "$work" --output-dir "$work/out" "${debs[@]}" "$work/$(basename "$dsc")" \
  -- chroot "$work/root" >"$work/log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/out/summary" ]; then
  tail -n 60 "$work/log"
  echo "FAILED: autopkgtest ended with status $status"
  exit 1
fi
cat "$work/out/summary"
# Every test of debian/tests/control ran and passed.
expected=$(sed -n 's/^Tests: *//p' "$(dirname "$0")/../debian/tests/control" | tr ', ' '\n\n' | grep . | sort)
passed=$(awk '$2 == "PASS" {print $1}' "$work/out/summary" | sort)
if [ "$passed" != "$expected" ]; then
  echo "FAILED: not every autopkgtest passed"
  exit 1
fi
echo "the autopkgtests passed in a fresh $(. /etc/os-release && echo "$PRETTY_NAME") root: $(xargs <<<"$expected")"

# Then purged from the root they ran in, as a user would remove them: no file of
# theirs left behind, nor their configuration in dpkg's records.
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
chroot "$work/root" dpkg-query -L "${names[@]}" | sort -u >"$work/owned"
if ! chroot "$work/root" dpkg --purge "${names[@]}" >"$work/purge.log" 2>&1; then
  cat "$work/purge.log"
  echo "FAILED: dpkg --purge ${names[*]}"
  exit 1
fi
left=$(while read -r path; do
  if [ -e "$work/root$path" ] && [ ! -d "$work/root$path" ]; then echo "$path"; fi
done <"$work/owned")
known=$(chroot "$work/root" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${names[@]}" 2>/dev/null |
  grep -v '^un ' || true)
if [ -n "$left$known" ]; then
  echo "FAILED: purged, yet these are left:" $left $known
  exit 1
fi
echo "purged from it with nothing left: ${names[*]}"
