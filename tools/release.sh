#!/usr/bin/env bash
# release.sh VERSION DIST: gathers the release of this checkout from its four
# builds (build/, build-arm64/, build-windows/, build-web/, made beforehand) and
# the source of its last commit into DIST, with SHA256SUMS over them, and checks
# those sums. Set SOURCE_DATE_EPOCH first (make release does): every time stored
# in an archive is that one, so the same commit gives the same bytes.
set -euo pipefail
if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "release.sh: not a git checkout: a release is made from a commit, whose source it archives" >&2
  exit 1
fi
if [ $# -ne 2 ] || [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "usage: SOURCE_DATE_EPOCH=SECONDS release.sh VERSION DIST" >&2
  exit 2
fi
version=$1
dist=$2
stem=kelpforge-tunnel-$version

# No version goes out without its news, for users and in the .deb's changelog.
"$(dirname "$0")/check_changelogs.sh" "$version"

export LC_ALL=C TZ=UTC
# CPack gives the members of a .deb's outer archive the modes of its own
# temporary files, which follow the umask.
umask 022

# Made in a folder beside DIST and renamed at the end: DIST is whole or absent.
partial=$dist.partial
rm -rf "$partial"
mkdir -p "$partial"
trap 'rm -rf "$partial"' EXIT

# Each .deb and its -dbgsym package, made afresh from the build's install rules.
for build in build build-arm64; do
  packages=$build/release-packages
  rm -rf "$packages"
  cpack --config "$build/CPackConfig.cmake" -B "$packages" >/dev/null 2>&1 ||
    { echo "release.sh: cpack failed in $build" >&2; exit 1; }
  cp "$packages"/*.deb "$packages"/*.ddeb "$partial"/
  rm -rf "$packages"
done

# The zip and the installer store their files' times: made again under this
# SOURCE_DATE_EPOCH, whatever made them last.
rm -f "build-windows/$stem-win64.zip" "build-windows/$stem-win64-setup.exe"
cmake --build build-windows --target windows-packages >/dev/null
cp "build-windows/$stem-win64.zip" "build-windows/$stem-win64-setup.exe" "$partial"/

# The page as a folder in a tarball: its three files and the licence.
# pack FOLDER TARBALL: a tar.gz of FOLDER (relative to the current folder) with
# its members sorted, owned by root, of fixed modes and times, and no name or
# time in the gzip header.
pack() {
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
      --mode='u=rwX,go=rX' --mtime="@$SOURCE_DATE_EPOCH" -cf - "$1" | gzip -9 -n >"$2"
}
web=$partial/web-folder
mkdir -p "$web/$stem-web"
cp build-web/site/index.html build-web/site/kelpforge-tunnel.js build-web/site/kelpforge-tunnel.wasm \
   "$web/$stem-web"/
cp LICENSE "$web/$stem-web/LICENSE"
(cd "$web" && pack "$stem-web" "../$stem-web.tar.gz")
rm -rf "$web"

# The source, as committed: git archive stores the commit's own time.
git archive --format=tar --prefix="$stem/" HEAD | gzip -9 -n >"$partial/$stem.tar.gz"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: warning: the working tree has changes that are not committed;" \
       "the programs were built with them, the source tarball is of HEAD without them" >&2
fi

files=$(cd "$partial" && find . -maxdepth 1 -type f -printf '%f\n' | sort)
(cd "$partial" && sha256sum $files >SHA256SUMS)
(cd "$partial" && sha256sum --quiet -c SHA256SUMS)

rm -rf "$dist"
mv "$partial" "$dist"
trap - EXIT
echo "$dist:"
(cd "$dist" && ls -l --time-style=+ | tail -n +2)
