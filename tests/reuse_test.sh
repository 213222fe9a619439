#!/usr/bin/env bash
# reuse_test.sh SOURCE: every file of SOURCE (what git tracks or would, or
# outside git every file but the builds') says its copyright and licence as
# REUSE has it, and reuse lint passes; LICENSES/MIT.txt is the LICENSE the
# artefacts carry; the release's SPDX document of a source tarball names every
# file under the MIT licence and has the same bytes each time it is made. A
# tree without the licensing file fails the lint and gets no document.
set -euo pipefail
source=$(cd "$1" && pwd)
command -v reuse >/dev/null || { echo "SKIPPED: reuse is not installed (make deps)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

if top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$source" ]; then
  files() { git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done); }
else
  files() { (cd "$source" && find . -path './build*' -prune -o -path ./dist -prune -o \
    -path ./dist.partial -prune -o -path ./tests/web/node_modules -prune -o \
    -path ./Testing -prune -o \( -type f -o -type l \) -printf '%P\0'); }
fi
mkdir "$work/tree"
files | (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$work/tree"
tree=$work/tree

expect cmp -s "$tree/LICENSE" "$tree/LICENSES/MIT.txt"
expect test -s "$tree/AUTHORS"
if ! (cd "$tree" && reuse lint >"$work/lint" 2>&1); then
  cat "$work/lint"
  echo "FAILED: reuse lint"
  failures=$((failures + 1))
fi

# The document of a tarball of the tree: one entry per file but those REUSE
# itself leaves out (the licences' texts and its own settings), each MIT.
tar -czf "$work/src.tar.gz" -C "$work" tree
SOURCE_DATE_EPOCH=1234567890 "$source/tools/spdx_document.sh" "$work/src.tar.gz" "$work/a.spdx"
SOURCE_DATE_EPOCH=1234567890 "$source/tools/spdx_document.sh" "$work/src.tar.gz" "$work/b.spdx"
expect cmp -s "$work/a.spdx" "$work/b.spdx"
expect grep -qx 'Created: 2009-02-13T23:31:30Z' "$work/a.spdx"
expect grep -qx 'DocumentName: tree' "$work/a.spdx"
listed=$(sed -n 's|^FileName: \./||p' "$work/a.spdx" | LC_ALL=C sort)
present=$(cd "$tree" && find . -type f ! -path './LICENSES/*' ! -path './.reuse/*' ! -name LICENSE \
  -printf '%P\n' | LC_ALL=C sort)
expect test "$listed" = "$present"
expect test "$(grep -c '^LicenseInfoInFile: MIT$' "$work/a.spdx")" = "$(wc -l <<<"$present")"

# Without its licensing, the same tree fails, and nothing is written.
rm -r "$tree/.reuse"
expect test "$(cd "$tree" && reuse lint >/dev/null 2>&1 || echo failed)" = failed
tar -czf "$work/bare.tar.gz" -C "$work" tree
expect test "$(SOURCE_DATE_EPOCH=1 "$source/tools/spdx_document.sh" "$work/bare.tar.gz" \
  "$work/bare.spdx" 2>/dev/null || echo failed)" = failed
expect test ! -e "$work/bare.spdx" -a ! -e "$work/bare.spdx.partial"

if [ "$failures" -ne 0 ]; then
  echo "$failures licensing checks failed"
  exit 1
fi
echo "reuse lint passes on the $(wc -l <<<"$present") files of the tree, each MIT in its SPDX document"
