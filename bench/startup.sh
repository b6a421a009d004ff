#!/usr/bin/env bash
# Start-up: the time from starting the staged program to its data port taking a connection, with
# the printer simulator answering on 127.0.0.2 (the RIP ports open once the printer is linked)
# and without a printer (-no_printer). Every run starts from an empty working folder with three
# empty drives. Prints min / median / max in milliseconds.
# Runs itself in a private network namespace (root, unshare); everything stays on loopback.
#   bench/startup.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [ -z "${VELLORA_STARTUP_NETNS:-}" ]; then
  exec unshare -n env VELLORA_STARTUP_NETNS=1 "$0" "$@"
fi
ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
stage=$(cd "$build/stage" && pwd)
work=$(mktemp -d /tmp/vellora-startup.XXXXXX)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$stage/printer-sim" -addr:127.0.0.2 -web_port:0 -linkstate:2 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 1 200); do grep -qs ready "$work/sim.out" && break; sleep 0.02; done

now_ms() { date +%s%3N; }
# One start: milliseconds until port 9100 on 127.0.0.1 takes a connection.
one_start() {
  rm -rf "$work/run" && mkdir -p "$work/run/drives"/{D,E,F}/Vellora
  cp "$stage"/XR_* "$work/run/" 2>/dev/null || true
  local start pid waited=""
  start=$(now_ms)
  "$stage/vellora" -headless "$@" -workdir:"$work/run" -drives:"$work/run/drives" \
    -listen:127.0.0.1 -web_forward:127.0.0.1 -http_port:8081 2>/dev/null &
  pid=$!
  for _ in $(seq 1 4000); do
    if (exec 3<>/dev/tcp/127.0.0.1/9100) 2>/dev/null; then waited=$(( $(now_ms) - start )); break; fi
    sleep 0.005
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "${waited:-timeout}"
}

stats() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {printf "%s / %s / %s ms", v[1], v[int((NR+1)/2)], v[NR]}'; }
linked="" alone=""
for _ in $(seq 1 "$runs"); do
  linked+="$(one_start -ip:127.0.0.2) "
  alone+="$(one_start -ip:127.0.0.1 -no_printer) "
done
echo "start to data port, min / median / max over $runs runs"
echo "printer simulator linked: $(stats <<<"$linked")"
echo "no printer:               $(stats <<<"$alone")"
