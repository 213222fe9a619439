#!/usr/bin/env bash
# debian_packages.sh OUT [DPKG-BUILDPACKAGE OPTION...]: the Debian source package
# of this tree and its binary packages, built by dpkg-buildpackage in OUT, as
# Debian builds them: OUT gets kelpforge-tunnel_VERSION.orig.tar.gz, the source
# tree unpacked from it, and what dpkg-buildpackage writes beside that tree
# (.dsc, .debian.tar.xz, .debs, .buildinfo, .changes). The options go to
# dpkg-buildpackage (-b for the binaries alone, -aarm64 -Pcross,nocheck for the
# cross build). In a git checkout with nothing uncommitted, the .orig.tar.gz is
# the release's source tarball (git archive of HEAD); otherwise it is made of
# the files at hand (git's, or outside git every file but the builds'), so that
# what is built is always the tree as it is.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: debian_packages.sh OUT [DPKG-BUILDPACKAGE OPTION...]" >&2
  exit 2
fi
out=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project.kelpforge-tunnel VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
stem=kelpforge-tunnel-$version
orig=kelpforge-tunnel_$version.orig.tar.gz
export LC_ALL=C
# The members' modes of the tarball made here, and of what dpkg-source unpacks.
umask 022

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/$stem" "$out/$orig"
if top=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$here" ] &&
  git -C "$here" rev-parse --verify -q HEAD >/dev/null; then
  if [ -z "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
    git -C "$here" archive --format=tar --prefix="$stem/" HEAD | gzip -9 -n >"$out/$orig"
  else
    # What git tracks or would, as it is now.
    files() { git -C "$here" ls-files -z --cached --others --exclude-standard |
      (cd "$here" && while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done); }
  fi
else
  files() { (cd "$here" && find . -path './build*' -prune -o -path ./dist -prune -o \
    -path ./dist.partial -prune -o -path ./tests/web/node_modules -prune -o \
    \( -type f -o -type l \) -printf '%P\0'); }
fi
if [ ! -e "$out/$orig" ]; then
  time=${SOURCE_DATE_EPOCH:-$("$here/tools/source_date_epoch.sh")}
  files | (cd "$here" && tar --null -T - --format=gnu --sort=name --owner=0 --group=0 \
    --numeric-owner --mode='u=rwX,go=rX' --mtime="@$time" --transform="s|^|$stem/|" -cf -) |
    gzip -9 -n >"$out/$orig"
fi
tar -xzf "$out/$orig" -C "$out"
(cd "$out/$stem" && dpkg-buildpackage -us -uc "$@")
