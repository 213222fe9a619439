#!/usr/bin/env bash
# source_date_epoch.sh [ROOT]: prints the time, in seconds since 1970, that a
# release of ROOT (by default the folder above this script) stores in all its
# archives, so that the same commit gives the same bytes wherever it is built:
#   1. SOURCE_DATE_EPOCH from the environment, when set, as reproducible builds
#      have it;
#   2. otherwise the time of the last commit, when ROOT is a git checkout of its
#      own (not merely a folder inside some other repository);
#   3. otherwise the time that git archive wrote into tools/commit-time when it
#      made the source tarball ROOT was unpacked from (.gitattributes).
set -eu
root=${1:-$(dirname "$0")/..}

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$root" ] &&
  time=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$time" ]; then
  echo "$time"
  exit 0
fi
# In a checkout the file still holds its placeholder, which is no number.
time=$(cat "$root/tools/commit-time" 2>/dev/null || true)
case $time in
  '' | *[!0-9]*)
    echo "source_date_epoch.sh: no SOURCE_DATE_EPOCH, no git checkout and no commit time from" \
         "git archive in $root/tools/commit-time: set SOURCE_DATE_EPOCH" >&2
    exit 1 ;;
esac
echo "$time"
