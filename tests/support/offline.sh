#!/bin/sh
# Runs a command in a private network namespace that has loopback alone: peers on 127.0.0.1 work,
# and a name lookup that a wrong URL would make fails at once instead of leaving the machine.
# Usage: offline.sh COMMAND [ARGUMENT...]. Exits 77 (skipped) where no namespace can be made.
set -eu
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
    echo "skipped: a private network namespace needs root"
    exit 77
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
