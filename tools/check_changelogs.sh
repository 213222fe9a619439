#!/usr/bin/env bash
# check_changelogs.sh VERSION [ROOT]: a version is released with its news, so
# ROOT (by default the current folder) must have an entry for VERSION both in
# CHANGELOG.md, for users, and in debian/changelog, which the .debs ship (as any
# Debian revision of VERSION: 0.1.0-1 for 0.1.0).
# Says which one lacks it, in one line, and exits with status 1.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "usage: check_changelogs.sh VERSION [ROOT]" >&2
  exit 2
fi
version=$1
root=${2:-.}

# has_line FILE PREFIX: a line of FILE begins with PREFIX, taken as it is (a
# version's dots are not a pattern's).
has_line() {
  [ -f "$1" ] && awk -v prefix="$2" 'index($0, prefix) == 1 { found = 1 } END { exit !found }' "$1"
}

if ! has_line "$root/CHANGELOG.md" "## [$version] - "; then
  echo "CHANGELOG.md has no entry for $version (a \"## [$version] - YYYY-MM-DD\" section)" >&2
  exit 1
fi
if ! has_line "$root/debian/changelog" "kelpforge-tunnel ($version-"; then
  echo "debian/changelog has no entry for $version" >&2
  exit 1
fi
