#!/bin/sh
# every_test_has_a_place.sh CTEST BUILD PLACES: lists the tests of BUILD that carry
# no label matching PLACES, and fails if there is one. CTest writes its log into
# the folder it lists, so it lists a copy of BUILD's test files, not BUILD itself,
# whose log from the run under way stays whole.
set -eu
ctest=$1 build=$2 places=$3
copy=$(mktemp -d "${TMPDIR:-/tmp}/kelpforge-places.XXXXXX")
trap 'rm -rf "$copy"' EXIT
(cd "$build" && find . -name CTestTestfile.cmake) | while read -r file; do
  mkdir -p "$copy/$(dirname "$file")"
  cp "$build/$file" "$copy/$file"
done
listing=$("$ctest" --test-dir "$copy" -N -LE "$places")
echo "$listing"
echo "$listing" | grep -q '^Total Tests: 0$'
