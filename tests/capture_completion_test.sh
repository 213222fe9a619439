#!/usr/bin/env bash
# The capture tool's bash completion against the tool itself: it offers every
# option --help names and no other, the formats --format takes, and for -o the
# files of those formats and folders.
set -euo pipefail
program=$1
completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

# shellcheck source=/dev/null
source "$completion"
complete_words() {  # the words offered for the last of "$@"
  COMP_WORDS=(kelpforge-capture "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kelpforge_capture
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# --help's options: each -x and --long word at the start of an option line.
from_help=$("$program" --help | grep -oE '^  (-[a-z], )?--?[a-z][a-z-]*( |$)|^  -[a-z], --[a-z-]*' |
  grep -oE -- '--?[a-z][a-z-]*' | sort -u)
offered=$(complete_words - | sort -u)
expect test "$from_help" = "$offered"
expect test "$(complete_words --format '')" = "$(printf '%s\n' gif mkv mp4 png webm y4m)"
expect test "$(complete_words --fo)" = "--format"
# --option=value, as bash splits it by default, and as one word where "=" is no
# break of words.
expect test "$(complete_words --format = g)" = "gif"
expect test "$(complete_words --format =)" = "$(printf '%s\n' gif mkv mp4 png webm y4m)"
expect test "$(complete_words --size = 19)" = "1920x1080"
expect test "$(complete_words --format=m)" = "$(printf '%s\n' --format=mkv --format=mp4)"
expect test "$(complete_words --seed = '')" = ""

cd "$work"
mkdir frames
touch flight.mp4 notes.txt still.PNG
expect test "$(complete_words -o '')" = "$(printf '%s\n' flight.mp4 frames/ still.PNG)"
expect test "$(complete_words --output = f)" = "$(printf '%s\n' flight.mp4 frames/)"
exit $((failures > 0))
