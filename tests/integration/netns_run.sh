#!/bin/sh
# Runs a command inside a private network namespace that has nothing but its own loopback, so
# that the program under test can use its real addresses and ports without reaching any
# network. As root a plain namespace; otherwise inside a user namespace.
if [ "$(id -u)" -eq 0 ]; then
  exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
else
  exec unshare -rn -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
