#!/usr/bin/env bash
# fresh_machine.sh [--deb822] [--user] RELEASE CACHE: what a new user meets on a
# bare Debian machine of that release (bookworm, trixie, ...): a root of
# mmdebstrap's apt variant with make added, as the README's first step leaves
# it (tools/debian_root.sh, kept in CACHE), unpacked afresh, where a clone of
# this checkout's HEAD runs `make run` (the demo on an X screen of this
# machine's, ended by an Escape key press) and then `make test`. The root's apt
# sources stay in the classic /etc/apt/sources.list, or with --deb822 move to
# /etc/apt/sources.list.d/debian.sources as apt's newer format has them. Both
# run as root, or with --user as a user whom sudo lets install packages (the
# tests that need root then skip, saying so). The packages apt
# downloads are kept in CACHE for the next run. Needs root, Xvfb and xdotool
# here. Prints what each took (time, packages, megabytes, disk) and ends with
# status 1 if either failed; the full output is in CACHE/RELEASE-make-*.log.
set -euo pipefail
deb822=false
user=false
while [ $# -gt 0 ]; do
  case $1 in
    --deb822) deb822=true ;;
    --user) user=true ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 2 ] || { echo "usage: $0 [--deb822] [--user] RELEASE CACHE" >&2; exit 2; }
release=$1
mkdir -p "$2"
cache=$(cd "$2" && pwd)
tree=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "$0: a bare root is made and entered as root only" >&2; exit 2; }
for tool in Xvfb xdotool git unshare; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (make deps installs it)" >&2; exit 2; }
done

root_tar=$("$tree/tools/debian_root.sh" "$cache" "$release" apt make) ||
  { echo "FAILED: no bare $release root (tools/debian_root.sh said why above)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kelpforge-fresh-$release.XXXXXX")
screen_pid=
inside=
cleanup() {
  [ -z "$screen_pid" ] || kill "$screen_pid" 2>/dev/null || true
  # unshare, whose end takes every process in the root with it.
  [ -z "$inside" ] || kill -KILL "$inside" 2>/dev/null || true
  # Nothing is mounted under the root out here: its mounts were made in a mount
  # namespace of its own, which went with its last process.
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
root=$work/root
mkdir "$root"
tar -xf "$root_tar" -C "$root" --exclude=./dev
mkdir -p "$root/dev" "$cache/apt-$release"

# What an installed machine has that mmdebstrap leaves out: a name server, and
# localhost and its own name in /etc/hosts.
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
  "$(cat "$root/etc/hostname" 2>/dev/null || hostname)" >"$root/etc/hosts"
if $deb822; then
  awk '$1 == "deb" { uris[$3] = $2; order[++n] = $3 }
       END { for (i = 1; i <= n; i++) {
               if (i > 1) print ""
               printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n", uris[order[i]], order[i]
               print "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" } }' \
    "$root/etc/apt/sources.list" >"$root/etc/apt/sources.list.d/debian.sources"
  rm "$root/etc/apt/sources.list"
fi

# [--as UID:GID] COMMAND... run in the root (by that user, with the groups the
# root gives it), in mount, PID and IPC namespaces of its own that give it
# /proc, /sys, this machine's /dev with a /dev/shm of its own, an empty /run,
# and apt's downloads in CACHE. The root is moved onto the namespace's / before
# it is entered, as an installed system's is: a process that is merely chrooted
# may not make user namespaces (unshare --user), which some tests do. It takes the place of the shell it runs in: call
# it in a subshell, whose process ID is then unshare's (killing that ends every
# process in the root).
in_root() {
  local as=()
  if [ "$1" = --as ]; then
    as=(--userspec="$2" --groups="$(chroot "$root" id -G "${2%%:*}" | tr ' ' ,)")
    shift 2
  fi
  exec unshare --mount --pid --ipc --fork --kill-child --propagation private bash -c '
    set -e
    root=$1 archives=$2
    shift 2
    mount --rbind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mount -t tmpfs -o mode=755 run "$root/run"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    cd "$root"
    mount --move . /
    exec chroot "$@"' - "$root" "$cache/apt-$release" "${as[@]}" . "$@"
}
# The certificates this machine's network asks Node to trust besides its own
# (a proxy's, NODE_EXTRA_CA_CERTS), as a machine on that network would have
# them: npm reaches its registry through it.
trust=()
if [ -r "${NODE_EXTRA_CA_CERTS:-}" ]; then
  mkdir -p "$root/etc/ssl"
  cp "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/this-network-ca.crt"
  trust=(NODE_EXTRA_CA_CERTS=/etc/ssl/this-network-ca.crt)
fi
as_root=(env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
         LANG=C.UTF-8 ${CI:+CI=$CI} "${trust[@]}")

run_as=("${as_root[@]}")
run_in=/root/kelpforge-tunnel
if ! $user; then
  git clone --quiet --no-hardlinks "$tree" "$root$run_in"
else
  # A user of the machine's, whom sudo lets do anything, as a desktop
  # installation sets up its first user (with passwd's tools, which Debian 13's
  # smallest root leaves out).
  (in_root "${as_root[@]}" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends sudo passwd >/dev/null') >"$work/sudo.log" 2>&1 ||
    { cat "$work/sudo.log"; echo "FAILED: sudo could not be installed in the $release root"; exit 1; }
  chroot "$root" useradd --create-home --shell /bin/bash --groups sudo viewer
  echo 'viewer ALL=(ALL:ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/viewer"
  chmod 440 "$root/etc/sudoers.d/viewer"
  git clone --quiet --no-hardlinks "$tree" "$root/home/viewer/kelpforge-tunnel"
  chroot "$root" chown -R viewer: /home/viewer/kelpforge-tunnel
  ids=$(chroot "$root" id -u viewer):$(chroot "$root" id -g viewer)
  run_as=(--as "$ids" env -i HOME=/home/viewer USER=viewer LOGNAME=viewer
          PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 ${CI:+CI=$CI} "${trust[@]}")
  run_in=/home/viewer/kelpforge-tunnel
fi
# The packages installed in the root, and the megabytes they take there.
packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed$'; }
megabytes() { chroot "$root" dpkg-query -W -f='${Status} ${Installed-Size}\n' |
  awk '/ok installed/ { kb += $NF } END { printf "%d", kb / 1024 }'; }
minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }

# make run, on a private X screen of this machine (the root reaches it through
# its abstract socket), until the demo's window is up; then Escape must end it
# with status 0.
ready=$work/display
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$ready" 2>/dev/null &
screen_pid=$!
for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
[ -s "$ready" ] || { echo "FAILED: Xvfb did not start"; exit 1; }
display=:$(cat "$ready")
before=$(packages) before_mb=$(megabytes)
start=$SECONDS
(in_root "${run_as[@]}" DISPLAY="$display" sh -c "cd $run_in && make run") \
  >"$cache/$release-make-run.log" 2>&1 &
run_pid=$! inside=$!
shown=false
while kill -0 "$run_pid" 2>/dev/null; do
  if DISPLAY=$display xdotool search --onlyvisible --name . >/dev/null 2>&1; then
    shown=true
    sleep 1
    DISPLAY=$display xdotool key Escape
    break
  fi
  sleep 1
done
# Escape ends the demo at once; a run still going a minute later has not.
( sleep 60; kill "$run_pid" 2>/dev/null ) &
watchdog=$!
status=0
wait "$run_pid" || status=$?
kill "$watchdog" 2>/dev/null || true
inside=
run_time=$((SECONDS - start))
after_run=$(packages) after_run_mb=$(megabytes)
kill "$screen_pid" 2>/dev/null || true
screen_pid=
failed=0
if $shown && [ "$status" = 0 ]; then
  echo "$release: make run: passed: the demo shown and ended by Escape, in $(minutes "$run_time")" \
    "from a bare root, $((after_run - before)) packages installed ($((after_run_mb - before_mb)) MB)"
else
  tail -n 30 "$cache/$release-make-run.log"
  echo "$release: make run: FAILED (status $status, a window shown: $shown)"
  failed=1
fi

start=$SECONDS
status=0
# In the background, waited for, so that a signal to this script is taken at once.
(in_root "${run_as[@]}" sh -c "cd $run_in && make test") \
  >"$cache/$release-make-test.log" 2>&1 &
inside=$!
wait "$inside" || status=$?
inside=
test_time=$((SECONDS - start))
disk=$(du -sm "$root" | cut -f1)
summary=$(sed -n '/^=== make test, suite by suite$/,$p' "$cache/$release-make-test.log")
if [ "$status" = 0 ]; then
  echo "$release: make test: passed in $(minutes "$test_time") after make run," \
    "$(($(packages) - after_run)) more packages ($(($(megabytes) - after_run_mb)) MB)," \
    "$((disk / 1024)).$(((disk % 1024) * 10 / 1024)) GB on disk in all"
  sed 's/^/  /' <<<"$summary"
else
  # Each failed test's own output, as CTest showed it, then the summary.
  grep -B2 -A40 -E '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception| Failed +[0-9.]+ sec' \
    "$cache/$release-make-test.log" | tail -n 400 || tail -n 100 "$cache/$release-make-test.log"
  [ -n "$summary" ] || tail -n 40 "$cache/$release-make-test.log"
  echo "$summary"
  echo "$release: make test: FAILED (status $status, after $(minutes "$test_time"))"
  failed=1
fi
# apt's downloads that no release still has, out of the cache.
(in_root "${as_root[@]}" apt-get autoclean -qq) >/dev/null 2>&1 || true
exit "$failed"
