#!/usr/bin/env bash
# clean_root_build_test.sh PACKAGES CACHE [RELEASE]: the source package in
# PACKAGES (the package test's) built where nothing but Debian's build-essential
# and its own Build-Depends is installed, as Debian's builders build it: a root
# of that release (this machine's own by default, or sid, where an upload goes)
# of mmdebstrap's buildd variant (tools/debian_root.sh, kept in CACHE: about 1.5
# minutes to make, 1 GB), unpacked afresh, dpkg-buildpackage -us -uc run there
# by a user of its own with no network. A Build-Depends missing from
# debian/control fails it. The packages must hold the same files as those built
# on this machine, and in a root of its own release the same dependencies.
set -euo pipefail
packages=$(cd "$1" && pwd)
cache=$2
release=${3:-host}
dsc=$(ls "$packages"/kelpforge-tunnel_*.dsc)
# The Build-Depends as apt names them: no versions, profiles or architectures.
build_depends=$(sed -n 's/^Build-Depends: //p' "$dsc" |
  sed 's/([^)]*)//g; s/<[^>]*>//g; s/:native//g; s/ //g')
status=0
root_tar=$("$(dirname "$0")/../tools/debian_root.sh" "$cache" "$release" buildd "$build_depends") || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || { echo "FAILED: the root (tools/debian_root.sh said why above)"; exit 1; }

work=$(mktemp -d /tmp/kelpforge-clean-build.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir "$root"
tar -xf "$root_tar" -C "$root" --exclude=./dev
mkdir -p "$root/dev" "$root/build"
cp "$dsc" "${dsc%.dsc}".debian.tar.* "$packages"/kelpforge-tunnel_*.orig.tar.* "$root/build/"
# The builder's account written in directly: newer releases' buildd roots have
# no useradd (passwd) nor runuser (util-linux).
echo 'builder:x:2000:2000::/build:/bin/sh' >>"$root/etc/passwd"
echo 'builder:x:2000:' >>"$root/etc/group"
chown -R 2000:2000 "$root/build"
if ! unshare --mount --pid --ipc --net --fork --propagation private bash -c '
    set -e
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    chroot --userspec=2000:2000 "$1" env -i HOME=/build PATH=/usr/bin:/bin LANG=C.UTF-8 \
      sh -c "cd /build && dpkg-source -x $2 src >/dev/null &&
      cd src && DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc"' - "$root" "$(basename "$dsc")" \
    >"$work/log" 2>&1; then
  tail -n 40 "$work/log"
  echo "FAILED: dpkg-buildpackage in a root with only the Build-Depends"
  exit 1
fi

# A machine not upgraded to the archive's newest packages builds with other
# versions than the fresh root: the programs' build IDs (the -dbgsym packages'
# file names) and the lowest versions of the libraries then differ, while the
# files and the packages depended on must not.
files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./usr/lib/debug/\.build-id/..*|(a build ID)|'; }
depends() { dpkg-deb -f "$1" Depends | sed 's/ *([^)]*)//g'; }
failures=0
for deb in "$packages"/*.deb; do
  name=$(basename "$deb")
  clean=$root/build/$name
  if [ ! -f "$clean" ]; then
    echo "FAILED: no $name from the clean root"
    failures=$((failures + 1))
    continue
  fi
  if [ "$(files "$deb")" != "$(files "$clean")" ]; then
    echo "FAILED: $name holds other files from the clean root"
    failures=$((failures + 1))
  fi
  if [ "$release" = host ] && [ "$(depends "$deb")" != "$(depends "$clean")" ]; then
    echo "FAILED: $name depends on other packages from the clean root"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "built in a $release root with only build-essential and the Build-Depends, by a user" \
     "with no network: $(cd "$root/build" && echo ./*.deb)"
