#!/usr/bin/env bash
# source_tarball_test.sh SOURCE VERSION: the source tarball of SOURCE's last
# commit (git archive), unpacked where no git can reach it, still knows what a
# release of it needs: the version, and the time all its archives store, which
# is the commit's. SOURCE_DATE_EPOCH from the environment still wins. (The full
# release from a tarball, byte for byte against the checkout's, is part of
# make test-reproducible.)
set -euo pipefail
source=$1
version=$2
if ! top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) || ! [ "$top" -ef "$source" ]; then
  echo "$source is no git checkout (a source tarball itself): no commit to archive"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

git -C "$source" archive --format=tar --prefix=src/ HEAD | tar -x -C "$out"
# A git that fails, as where there is none.
mkdir "$out/bin"
printf '#!/bin/sh\nexit 127\n' >"$out/bin/git"
chmod +x "$out/bin/git"
# Run as make test runs it, under a make of its own: that make's flags and
# level would have the probe's make say which folder it enters.
no_git() (
  unset SOURCE_DATE_EPOCH MAKEFLAGS MFLAGS MAKELEVEL
  export PATH="$out/bin:$PATH" GIT_CEILING_DIRECTORIES="$out"
  "$@"
)

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }
# What make release would use: VERSION and the release time (make's variables,
# so in single quotes).
# shellcheck disable=SC2016
probe() { make -s --no-print-directory -C "$out/src" --eval 'probe: ; @echo $(VERSION) $(RELEASE_TIME)' probe; }

commit_time=$(git -C "$source" log -1 --format=%ct)
expect test "$(no_git probe)" = "$version $commit_time"
# shellcheck disable=SC2016
expect test "$(no_git env SOURCE_DATE_EPOCH=1234567890 make -s --no-print-directory -C "$out/src" \
  --eval 'probe: ; @echo $(RELEASE_TIME)' probe)" = 1234567890
# Nothing to go on: one line that says what to set, and a failure.
rm "$out/src/tools/commit-time"
expect test "$(no_git "$out/src/tools/source_date_epoch.sh" 2>&1 >/dev/null | wc -l)" = 1
expect test "$(no_git "$out/src/tools/source_date_epoch.sh" 2>/dev/null || echo failed)" = failed

if [ "$failures" -ne 0 ]; then
  echo "$failures source tarball checks failed"
  exit 1
fi
echo "the source tarball gives version $version and time $commit_time without git"
