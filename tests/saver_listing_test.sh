#!/usr/bin/env bash
# saver_listing_test.sh SOURCE: how XScreenSaver lists the Linux saver.
#  - The settings description uses only the tags and attributes that
#    XScreenSaver's description of them (hacks/config/README; Debian's
#    xscreensaver-data does not install it) allows, and its text is laid out as
#    the bundled hacks' are: one short sentence first, the authors' line last,
#    no markup, no line that the settings would leave unwrapped.
#  - Every `programs:` line the documents give names the saver as the
#    description does: XScreenSaver shows a hack by the quoted name before its
#    command, and without one by its program's file name, capitalised.
set -euo pipefail
source=$1
xml=$source/data/kelpforge-tunnel-saver.xml

failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }

# tag | the attributes it may have
allowed="screensaver|name _label
command|arg
boolean|id _label arg-set arg-unset
number|id type arg _label _low-label _high-label low high step default convert
select|id
option|id _label arg-set
string|id _label arg
file|id _label arg
xscreensaver-text|
xscreensaver-image|
xscreensaver-updater|
video|href
hgroup|
vgroup|
_description|"

expect xmllint --noout "$xml"
# Every tag, one a line, without its brackets, declaration and comments aside.
tags=$(tr '\n' ' ' <"$xml" | sed 's/<!--[^>]*-->//g' | grep -oE '<[^?!][^>]*>' | sed 's/^<\/\{0,1\}//; s/\/\{0,1\}>$//')
expect test "$(head -1 <<<"$tags" | cut -d' ' -f1)" = screensaver
while read -r name attributes; do
  may=$(awk -F'|' -v tag="$name" '$1 == tag { print $2; found = 1 } END { exit !found }' <<<"$allowed") ||
    { echo "FAILED: <$name> is no tag of XScreenSaver's settings"; failures=$((failures + 1)); continue; }
  for attribute in $(grep -oE '[A-Za-z_-]+=' <<<"$attributes" | tr -d '='); do
    expect grep -qw -- "$attribute" <<<"$may"
  done
done <<<"$tags"
label=$(sed -n 's/.*<screensaver name="[^"]*" _label="\([^"]*\)".*/\1/p' "$xml")
expect test "$label" = "Kelpforge Tunnel"

# The description's text, as the settings show it.
text=$(sed -n '/<_description>/,/<\/_description>/p' "$xml" | sed '1d;$d')
expect test -z "$(grep '[<>]' <<<"$text")"            # markup is not allowed
expect test -z "$(grep -E '^[[:space:]]+[^[:space:]]' <<<"$text")"  # unwrapped lines
first=$(sed '/^$/q' <<<"$text" | tr '\n' ' ' | sed 's/ *$//')
expect grep -qE '^[A-Z][^.!?]*\.$' <<<"$first"       # one sentence
expect test "${#first}" -le 80                         # and a short one
expect test "$(grep . <<<"$text" | tail -1)" = "Written by the Kelpforge Tunnel authors; 2026."

# shown_name LINE: the name XScreenSaver gives the entry of `programs:` LINE
# (a leading "-" disables an entry, "VISUAL:" picks its visual).
shown_name() {
  local entry
  entry=$(sed -E 's/\\n\\$//; s/^[[:space:]]*-?[[:space:]]*([A-Za-z0-9_-]+:)?[[:space:]]*//' <<<"$1")
  if [[ $entry =~ ^\"([^\"]*)\" ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    local program
    program=$(basename "$(cut -d' ' -f1 <<<"$entry")")
    echo "${program^}"
  fi
}
# document | its text
documents="docs/screen-savers.md|cat $source/docs/screen-savers.md
data/kelpforge-tunnel-saver.6|env LC_ALL=C MANWIDTH=200 man -l $source/data/kelpforge-tunnel-saver.6"
while IFS='|' read -r document command; do
  line=$($command 2>/dev/null | grep -E '/usr/libexec/xscreensaver/kelpforge-tunnel-saver --root' || true)
  expect test "$(wc -l <<<"$line")" = 1
  expect test "$(shown_name "$line")" = "$label"
  [ "$(shown_name "$line")" = "$label" ] || echo "  in $document: $line"
done <<<"$documents"

if [ "$failures" -ne 0 ]; then
  echo "$failures saver listing checks failed"
  exit 1
fi
echo "listed as \"$label\", its settings within XScreenSaver's tags"
