#!/usr/bin/env bash
# spdx_document.sh TARBALL OUT: the SPDX document (reuse spdx) of the files of a
# source tarball, each with its checksum, copyright and licence, written to OUT.
# reuse stamps a document with the time it runs and a random namespace; here
# the time is SOURCE_DATE_EPOCH's and the namespace is named by the tarball's
# own SHA-256, so that one tarball always gives the same bytes.
set -euo pipefail
if [ $# -ne 2 ] || [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "usage: SOURCE_DATE_EPOCH=SECONDS spdx_document.sh TARBALL OUT" >&2
  exit 2
fi
tarball=$1
out=$2
command -v reuse >/dev/null || { echo "spdx_document.sh: reuse is not installed (make deps)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work" "$out.partial"' EXIT
tar -xzf "$tarball" -C "$work"
stem=$(ls "$work")
# A tree some file of which says no copyright or licence gets no document.
(cd "$work/$stem" && reuse lint >"$work/lint" 2>&1) ||
  { cat "$work/lint" >&2; echo "spdx_document.sh: reuse lint fails on $tarball" >&2; exit 1; }
sum=$(sha256sum "$tarball" | cut -d' ' -f1)
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
# Written beside OUT and renamed: OUT is whole or absent.
# A tarball has no git, which reuse says in a warning of its own.
(cd "$work/$stem" && reuse spdx 2> >(grep -v 'could not find supported VCS' >&2)) |
  sed -e "s|^DocumentName: .*|DocumentName: $stem|" \
      -e "s|^DocumentNamespace: .*|DocumentNamespace: https://kelpforge.org/tunnel/spdx/$stem-$sum|" \
      -e "s|^Created: .*|Created: $created|" \
      -e '/^Creator: Person: Anonymous/d' \
      -e 's|^Creator: Organization: Anonymous.*|Creator: Organization: Kelpforge Tunnel authors (maintainers@kelpforge.org)|' \
      >"$out.partial"
mv "$out.partial" "$out"
