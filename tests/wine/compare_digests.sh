#!/bin/sh
# compare_digests.sh NATIVE_DIGEST WINDOWS_COMMAND... -- [ARGUMENTS...]
# Runs the native kelpforge-digest and the Windows one (WINDOWS_COMMAND, the
# emulator and the exe) with the same arguments; passes when both print the same
# lines. The Windows console ends its lines with CR LF; the lines are compared.
set -u
if [ $# -lt 3 ]; then
  echo "usage: compare_digests.sh NATIVE_DIGEST WINDOWS_COMMAND... -- [ARGUMENTS...]" >&2
  exit 2
fi
native=$1
shift
if [ ! -x "$native" ]; then
  echo "no native kelpforge-digest at $native: build the native release first (make build)" >&2
  exit 1
fi
windows=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  windows="$windows '$1'"
  shift
done
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$native" "$@" >"$work/native" &
native_pid=$!
eval "$windows" '"$@"' >"$work/windows.crlf"
windows_status=$?
wait $native_pid
native_status=$?
tr -d '\r' <"$work/windows.crlf" >"$work/windows"

if [ $native_status -ne 0 ] || [ $windows_status -ne 0 ]; then
  echo "exit status: native $native_status, Windows $windows_status" >&2
  exit 1
fi
if [ ! -s "$work/native" ]; then
  echo "the native digest printed nothing" >&2
  exit 1
fi
if ! diff -u "$work/native" "$work/windows"; then
  echo "the Windows build computes different bytes (lines marked + above)" >&2
  exit 1
fi
echo "same bytes: $(wc -l <"$work/native") lines"
