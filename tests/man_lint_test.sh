#!/usr/bin/env bash
# man_lint_test.sh DATA: every man page in DATA passes mandoc's lint with no
# message down to its style level (a date it cannot parse, a line past 80
# bytes, a macro misused), and so does each page a fault is put into, as a
# proof that the check sees one.
set -euo pipefail
data=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pages=("$data"/*.[1-8])
[ "${#pages[@]}" -ge 3 ] || { echo "FAILED: no man pages in $data"; exit 1; }
for page in "${pages[@]}"; do
  if ! report=$(mandoc -T lint -W style "$page" 2>&1) || [ -n "$report" ]; then
    echo "FAILED: $page:"
    echo "$report"
    failures=$((failures + 1))
  fi
done
# Copies of the first page with a fault put in: a date in words, a long line.
sed 's/^\(\.TH [^ ]* [0-9]\) [^ ]*/\1 "December 2026"/' "${pages[0]}" >"$work/date"
{ cat "${pages[0]}"; printf '%s\n' "A line of text that goes on, and on, past the eighty bytes that a terminal shows."; } \
  >"$work/long line"
for fault in date "long line"; do
  if [ -z "$(mandoc -T lint -W style "$work/$fault" 2>&1)" ]; then
    echo "FAILED: mandoc finds no fault in a page with a $fault put in"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  echo "$failures man page checks failed"
  exit 1
fi
echo "mandoc -T lint finds nothing in: $(cd "$data" && echo *.[1-8])"
