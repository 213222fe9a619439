#!/usr/bin/env bash
# Runs kelpforge-digest on every named build and on the native release build
# (ROOT/build, the reference) and passes when each prints the native lines.
#
#   same_bytes.sh ROOT BUILD...          texture, tables, frames and offsets
#   same_bytes.sh --sweep ROOT BUILD...  the offsets at every one of the 2^32
#                                        clock readings, in CHUNKS parts (64)
#                                        run JOBS at a time (the cores)
#
# BUILD is arm64 (ROOT/build-arm64, under qemu-aarch64), windows
# (ROOT/build-windows, under wine in its own prefix there) or web (ROOT/build-web,
# under node). A build whose digest is missing is a failure, never a skip.
#
# The native digest itself must match same_bytes.reference beside this script:
# the x86-64 Debian 12 build's (GCC 12), committed, so that every release's
# builds (GCC 14's on Debian 13, its mingw-w64 and emscripten) are held to the
# very bytes of every other's. Redo it only with a change that means to change
# the picture: build/kelpforge-digest >tests/same_bytes.reference.
set -euo pipefail

# digest ROOT BUILD ARGUMENTS...: one build's kelpforge-digest, lines without CR.
digest() {
  local root=$1 build=$2
  shift 2
  local program
  case $build in
    native) program=$root/build/kelpforge-digest ;;
    arm64) program=$root/build-arm64/kelpforge-digest ;;
    windows) program=$root/build-windows/kelpforge-digest.exe ;;
    web) program=$root/build-web/kelpforge-digest.js ;;
    *) echo "unknown build: $build (native, arm64, windows or web)" >&2; return 2 ;;
  esac
  if [ ! -f "$program" ]; then
    echo "$build: no $program; build it first (make $build)" >&2
    return 1
  fi
  case $build in
    native) "$program" "$@" ;;
    arm64) qemu-aarch64 -L / "$program" "$@" ;;
    windows)
      local wine
      wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
      WINEPREFIX=$root/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
        "$wine" "$program" "$@" | tr -d '\r' ;;
    web) node --no-experimental-fetch "$program" "$@" ;;
  esac
}

if [ "${1:-}" = --one ]; then
  # --one ROOT OUTPUT BUILD FIRST LAST: one part of the sweep, run by xargs.
  digest "$2" "$4" --offsets "$5" "$6" >"$3.part" && mv "$3.part" "$3"
  exit
fi

sweep=false
if [ "${1:-}" = --sweep ]; then
  sweep=true
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: same_bytes.sh [--sweep] ROOT BUILD..." >&2
  exit 2
fi
root=$(cd "$1" && pwd)
shift
builds=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! $sweep; then
  pids=()
  for build in native "${builds[@]}"; do
    digest "$root" "$build" >"$work/$build" 2>"$work/$build.err" &
    pids+=($!)
  done
  failures=0
  index=0
  for build in native "${builds[@]}"; do
    if ! wait "${pids[$index]}"; then
      echo "$build: kelpforge-digest failed:" >&2
      tail -n 8 "$work/$build.err" | cut -c 1-300 >&2
      failures=$((failures + 1))
    fi
    index=$((index + 1))
  done
  [ "$failures" -eq 0 ] || exit 1
  if [ ! -s "$work/native" ]; then
    echo "the native digest printed nothing" >&2
    exit 1
  fi
  reference=$(dirname "$0")/same_bytes.reference
  if diff -u --label reference --label native "$reference" "$work/native" >"$work/native.diff"; then
    echo "native: same bytes as the reference, Debian 12's x86-64 build ($(wc -l <"$reference") fingerprints)"
  else
    cat "$work/native.diff"
    echo "native: DIFFERENT bytes from the reference, Debian 12's x86-64 build (lines marked + above)" >&2
    failures=$((failures + 1))
  fi
  for build in "${builds[@]}"; do
    if diff -u --label native --label "$build" "$work/native" "$work/$build" >"$work/$build.diff"; then
      echo "$build: same bytes as native ($(wc -l <"$work/native") fingerprints)"
    else
      cat "$work/$build.diff"
      echo "$build: DIFFERENT bytes from native (lines marked + above)" >&2
      failures=$((failures + 1))
    fi
  done
  exit $((failures != 0))
fi

chunks=${CHUNKS:-64}
jobs=${JOBS:-$(nproc)}
size=$(((1 << 32) / chunks))
for build in native "${builds[@]}"; do
  for ((part = 0; part < chunks; part++)); do
    first=$((part * size))
    last=$((part == chunks - 1 ? (1 << 32) - 1 : first + size - 1))
    echo "$build $part $first $last"
  done
done >"$work/parts"
started=$(date +%s)
# Slow builds first, so that the native parts fill the gaps at the end.
tac "$work/parts" | xargs -P "$jobs" -L 1 sh -c \
  'exec "$0" --one "$1" "$2/$3.$4" "$3" "$5" "$6" 2>"$2/$3.$4.err"' "$0" "$root" "$work" || true
failures=0
for ((part = 0; part < chunks; part++)); do
  if [ ! -s "$work/native.$part" ]; then
    echo "native: part $part of the sweep failed:" >&2
    cat "$work/native.$part.err" >&2
    exit 1
  fi
done
for build in "${builds[@]}"; do
  different=0
  for ((part = 0; part < chunks; part++)); do
    if [ ! -s "$work/$build.$part" ]; then
      echo "$build: readings $(cut -d' ' -f2 "$work/native.$part") did not run: $(head -1 "$work/$build.$part.err")" >&2
      different=$((different + 1))
    elif ! cmp -s "$work/native.$part" "$work/$build.$part"; then
      echo "$build: readings $(cut -d' ' -f2 "$work/native.$part") differ from native" >&2
      different=$((different + 1))
    fi
  done
  if [ "$different" -eq 0 ]; then
    echo "$build: the same offsets as native at all 4294967296 readings"
  else
    failures=$((failures + 1))
  fi
done
echo "sweep took $(($(date +%s) - started)) s on $jobs cores"
exit $((failures != 0))
