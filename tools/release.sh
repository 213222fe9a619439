#!/usr/bin/env bash
# release.sh VERSION DIST: gathers the release of this source from its builds
# (build-windows/ and build-web/, made beforehand, and the .debs, which
# dpkg-buildpackage builds here for amd64 and arm64) and,
# in a git checkout, the source of its last commit into DIST, with SHA256SUMS
# over them, and checks those sums. Set SOURCE_DATE_EPOCH first (make release
# does): every time stored in an archive is that one, so the same commit gives
# the same bytes, from its checkout or from its source tarball.
set -euo pipefail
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
umask 022

# Made in a folder beside DIST and renamed at the end: DIST is whole or absent.
partial=$dist.partial
rm -rf "$partial"
mkdir -p "$partial"
trap 'rm -rf "$partial"' EXIT

# Each .deb and its -dbgsym package, made afresh by dpkg-buildpackage from the
# source package (debian/), natively and cross-built for arm64; their times are
# SOURCE_DATE_EPOCH's.
for arch in amd64 arm64; do
  packages=$partial/packages-$arch
  options=(-b)
  [ "$arch" = "$(dpkg --print-architecture)" ] || options+=("-a$arch" -Pcross,nocheck)
  "$(dirname "$0")/debian_packages.sh" "$packages" "${options[@]}" >"$partial/packages-$arch.log" 2>&1 ||
    { tail -n 40 "$partial/packages-$arch.log"; echo "release.sh: dpkg-buildpackage failed for $arch" >&2; exit 1; }
  cp "$packages"/*.deb "$partial"/
  rm -rf "$packages" "$partial/packages-$arch.log"
done

# The zip and the installer store their files' times: made again under this
# SOURCE_DATE_EPOCH, whatever made them last.
# Signing of the Windows files: with a key in the environment (SIGN_PKCS12 and
# SIGN_PASSWORD_FILE, or SIGN_PKCS11_MODULE, SIGN_PKCS11_KEY and SIGN_CERTS;
# SIGN_TIMESTAMP_URL for a time stamp), the packaging signs the exe and the
# screen saver it packs, the uninstaller and the installer
# (platform/win32/sign.sh). A signing that fails stops the release.
# The key's files as named from here, where the packaging, run in the build,
# still finds them; checked before the packaging starts.
for name in SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_CERTS; do
  case ${!name:-} in
    '' | /*) ;;
    *) export "$name=$PWD/${!name}" ;;
  esac
done
if [ -n "${SIGN_PKCS12:-}${SIGN_PKCS11_KEY:-}" ]; then
  # (make release has checked it, and warned, before it built anything.)
  platform/win32/sign.sh --check 2>/dev/null || { platform/win32/sign.sh --check; exit 2; }
  echo "release.sh: signing the Windows exe, screen saver, uninstaller and installer" \
       "${SIGN_TIMESTAMP_URL:+with a time stamp from $SIGN_TIMESTAMP_URL}" >&2
else
  echo "release.sh: no certificate given (SIGN_PKCS12 or SIGN_PKCS11_KEY): the Windows files are not signed" >&2
fi
rm -f "build-windows/$stem-win64.zip" "build-windows/$stem-win64-setup.exe"
cmake --build build-windows --target windows-packages >/dev/null
cp "build-windows/$stem-win64.zip" "build-windows/$stem-win64-setup.exe" "$partial"/
# The Windows manifests: winget's (version, installer, locale) and Scoop's, for
# the zip and the installer just made, at the build's KELPFORGE_PROJECT_URL.
cp build-windows/platform/win32/manifests/*.yaml build-windows/platform/win32/manifests/*.json \
   "$partial"/
# Signed packages are not left in the build, whose tests hold them to its
# unsigned programs: the next build makes them again.
if [ -n "${SIGN_PKCS12:-}${SIGN_PKCS11_KEY:-}" ]; then
  rm -f "build-windows/$stem-win64.zip" "build-windows/$stem-win64-setup.exe"
fi

# The page as a folder in a tarball: its files and the licence.
# pack FOLDER TARBALL: a tar.gz of FOLDER (relative to the current folder) with
# its members sorted, owned by root, of fixed modes and times, and no name or
# time in the gzip header.
pack() {
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
      --mode='u=rwX,go=rX' --mtime="@$SOURCE_DATE_EPOCH" -cf - "$1" | gzip -9 -n >"$2"
}
web=$partial/web-folder
mkdir -p "$web/$stem-web"
# The page's script and .wasm carry their hashes in their names; the build
# leaves one of each.
for file in index.html service-worker.js manifest.webmanifest favicon-32.png \
            apple-touch-icon.png icon-192.png icon-512.png preview.png; do
  cp "build-web/site/$file" "$web/$stem-web/"
done
cp build-web/site/kelpforge-tunnel.*.js build-web/site/kelpforge-tunnel.*.wasm "$web/$stem-web/"
cp LICENSE "$web/$stem-web/LICENSE"
(cd "$web" && pack "$stem-web" "../$stem-web.tar.gz")
rm -rf "$web"

# The source, as committed: git archive stores the commit's own time. Only a
# checkout of its own has a commit to archive (a source tarball has none, and
# may be unpacked inside some other repository).
if top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef . ] &&
  git rev-parse --verify -q HEAD >/dev/null; then
  git archive --format=tar --prefix="$stem/" HEAD | gzip -9 -n >"$partial/$stem.tar.gz"
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: warning: the working tree has changes that are not committed;" \
         "the programs were built with them, the source tarball is of HEAD without them" >&2
  fi
else
  echo "release.sh: not a git checkout: the source tarball, made from a commit, is skipped" >&2
fi

files=$(cd "$partial" && find . -maxdepth 1 -type f -printf '%f\n' | sort)
(cd "$partial" && sha256sum $files >SHA256SUMS)
(cd "$partial" && sha256sum --quiet -c SHA256SUMS)

rm -rf "$dist"
mv "$partial" "$dist"
trap - EXIT
echo "$dist:"
(cd "$dist" && ls -l --time-style=+ | tail -n +2)
