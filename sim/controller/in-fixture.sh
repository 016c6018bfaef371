#!/usr/bin/env bash
# Runs a command as on a simulated controller: inside a private mount namespace in
# which a fixture tree is bind-mounted over the system's fixed paths.
#
# Usage: in-fixture.sh <fixture-dir> <command> [args...]
#
# The fixture may hold any of:
#   etc/hasket/                       -> /etc/hasket          (yxs64/yxs64.dir)
#   usr/local/hasket/                 -> /usr/local/hasket    (share/Chronel)
#   sys/class/net/                    -> /sys/class/net
#   sys/kernel/realtime               -> /sys/kernel/realtime (a tmpfs holds it)
# Only the parts the fixture has are mounted; the host is never changed beyond
# creating the two empty mount points /etc/hasket and /usr/local/hasket.
#
# Exit status 77 (and a message on stderr) when the namespace cannot be made:
# callers report that as a skipped test, never as a pass.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <fixture-dir> <command> [args...]" >&2
  exit 2
fi
fixture=$(cd "$1" && pwd)
shift

if [ "$(id -u)" != 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIP: cannot make a private mount namespace here (needs root and unshare -m)" >&2
  exit 77
fi

inner() {
  set -euo pipefail
  local fixture=$1; shift
  if [ -d "$fixture/etc/hasket" ]; then
    mkdir -p /etc/hasket
    mount --bind "$fixture/etc/hasket" /etc/hasket
  fi
  if [ -d "$fixture/usr/local/hasket" ]; then
    mkdir -p /usr/local/hasket
    mount --bind "$fixture/usr/local/hasket" /usr/local/hasket
  fi
  if [ -d "$fixture/sys/class/net" ]; then
    mount --bind "$fixture/sys/class/net" /sys/class/net
  fi
  if [ -e "$fixture/sys/kernel/realtime" ]; then
    # sysfs cannot take a new file: put a tmpfs over /sys/kernel holding only it.
    mount -t tmpfs -o size=64k fixture-kernel /sys/kernel
    cp "$fixture/sys/kernel/realtime" /sys/kernel/realtime
  fi
  exec "$@"
}

export -f inner
exec unshare -m --propagation private bash -c 'inner "$@"' inner "$fixture" "$@"
