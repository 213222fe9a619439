#!/usr/bin/env bash
# XScreenSaver will not run as root, so a test run as root starts it as a user
# of its own, made here once: a system user with no home and no login shell.
set -euo pipefail
user=kelpforge-test
[ "$(id -u)" = 0 ] || exit 0
id -u "$user" >/dev/null 2>&1 && exit 0
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
  id -u "$user" >/dev/null  # made meanwhile by another run
