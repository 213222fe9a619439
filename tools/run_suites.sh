#!/bin/sh
# run_suites.sh MAKE SUITE...: runs each suite's make target to its end, even when
# one before it failed, then says in one line each how it went (CTest's own
# closing line kept), and ends with status 1 if any failed.
make=$1
shift
logs=$(mktemp -d "${TMPDIR:-/tmp}/kelpforge-suites.XXXXXX") || exit 1
trap 'rm -rf "$logs"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for suite; do
  echo "=== make $suite"
  { "$make" --no-print-directory "$suite" 2>&1; echo $? >"$logs/$suite.status"; } |
    tee "$logs/$suite.log"
done

echo
echo "=== make test, suite by suite"
failed=0
for suite; do
  status=$(cat "$logs/$suite.status")
  # CTest's closing line, and the tests it lists as not run because they skipped.
  closing=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$suite.log" | tail -n 1)
  # A parameterised test's name is followed by its parameter ("  # GetParam() = ..."),
  # which CTest's log leaves out of the name.
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$logs/$suite.log" |
    sed 's/  # GetParam() = .*//')
  if [ "$status" = 0 ]; then
    line="passed"
  else
    failed=1
    if [ -n "$closing" ]; then
      line="FAILED"
    else
      line="FAILED (make's status $status; its output is above)"
    fi
  fi
  [ -n "$closing" ] && line="$line: $closing"
  echo "$suite: $line"
  # Each test that skipped, with the reason it gave (its last line of output, or
  # the line after GoogleTest's "Skipped"), from the build's CTest log.
  [ -n "$skipped" ] || continue
  case $suite in
    test-release) folder=build ;;
    *) folder=build-${suite#test-} ;;
  esac
  while IFS= read -r test; do
    reason=$(awk -v name="$test" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
      inside && /^<end of output>/ { inside = 0; next }
      inside && after_skip { print; exit }
      inside && /: Skipped$/ { after_skip = 1; next }
      inside && NF { last = $0 }
      END { if (!after_skip && last != "") print last }' "$folder/Testing/Temporary/LastTest.log" 2>/dev/null)
    echo "$suite:   skipped $test${reason:+: $reason}"
  done <<SKIPPED
$skipped
SKIPPED
done
exit "$failed"
