#!/usr/bin/env bash
# Load benchmark of the web server (results in bench/results/web.md). Builds web_load_server
# and web_slow_clients, starts the server on a free port of 127.0.0.1 and measures, with wrk,
# requests per second and p99 latency on "/vellora/info" and on a 20 KiB static file:
#   1. alone;
#   2. while 200 slow clients hold connections open, each trickling a request header;
#   3. while 300 slow clients try to (more than the server's 256 connection slots);
# and finally how long 200 connects take when made back to back.
# Everything talks to 127.0.0.1 only. Figures are printed, never compared with a bound.
#
#   bench/web_load.sh [build dir, default build-bench]
# Environment: THREADS (2), CONNECTIONS (32), DURATION (seconds, 10).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
threads="${THREADS:-2}"
connections="${CONNECTIONS:-32}"
duration="${DURATION:-10}"

if ! command -v wrk >/dev/null; then
  echo "web_load: wrk is missing (scripts/setup installs it)" >&2
  exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target web_load_server web_slow_clients >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  # Closing its standard input ends the server.
  if [ -n "$server_pid" ]; then
    exec {server_in}>&-
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

exec {server_in}> >(exec "$build/bench/web_load_server" "$work/port" 2>"$work/server.log")
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port="$(cat "$work/port")"
base="http://127.0.0.1:$port/vellora"

# How idle both cores were over the last two seconds, in percent (other work on the machine
# shows in the figures).
idle_percent() {
  local a b
  read -r -a a < <(grep '^cpu ' /proc/stat)
  sleep 2
  read -r -a b < <(grep '^cpu ' /proc/stat)
  local total=0 i
  for i in 1 2 3 4 5 6 7 8; do total=$((total + b[i] - a[i])); done
  echo $((100 * (b[4] - a[4] + b[5] - a[5]) / (total > 0 ? total : 1)))
}

# The machine's count of connections dropped because a listen queue was full plus that of TCP
# retransmission time-outs (the whole machine's: other traffic on it counts too).
tcp_troubles() {
  awk '$1 == "TcpExt:" {
    if (!named) { for (i = 2; i <= NF; i++) name[i] = $i; named = 1; next }
    for (i = 2; i <= NF; i++) {
      if (name[i] == "ListenOverflows") overflows = $i
      if (name[i] == "TCPTimeouts") timeouts = $i
    }
  } END { print overflows + 0, timeouts + 0 }' /proc/net/netstat
}

# One wrk run; prints the requests per second, the median and p99 latency, the listen queue
# overflows and retransmission time-outs during the run, and any errors wrk counted.
measure() {
  local label="$1" path="$2" out idle before after
  idle="$(idle_percent)"
  read -r -a before < <(tcp_troubles)
  out="$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$base/$path")"
  read -r -a after < <(tcp_troubles)
  local rps p50 p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  p50="$(awk '$1 == "50%" {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(grep -E 'Socket errors|Non-2xx' <<<"$out" | sed 's/^ *//' | paste -sd ';' - || true)"
  printf '  %-28s %10s requests/s   p50 %-9s p99 %-9s' "$label" "$rps" "$p50" "$p99"
  printf '   listen overflows %s, RTO %s   (idle before: %s%%) %s\n' \
    $((after[0] - before[0])) $((after[1] - before[1])) "$idle" "$errors"
}

# Both paths while `count` slow clients are held; then how the slow clients fared.
measure_with_slow_clients() {
  local count="$1" out="$work/slow-$1"
  local seconds=$((2 * duration + 14))
  : >"$out"
  "$build/bench/web_slow_clients" "$port" "$count" "$seconds" >"$out" &
  local slow_pid=$!
  until grep -q '^connected' "$out"; do sleep 0.2; done
  echo "  slow clients: $(head -1 "$out")"
  measure "/vellora/info" info
  measure "/vellora/bench.css (20 KiB)" bench.css
  wait "$slow_pid"
  echo "  slow clients after ${seconds} s: $(tail -1 "$out")"
  sleep 2  # their connections end and give their slots back
}

echo "web_load: server on 127.0.0.1:$port; wrk -t$threads -c$connections -d${duration}s --latency"
echo "1. alone"
measure "/vellora/info" info
measure "/vellora/bench.css (20 KiB)" bench.css
echo "2. with 200 slow clients (a header byte every 2 s)"
measure_with_slow_clients 200
echo "3. with 300 slow clients (more than the 256 connection slots)"
measure_with_slow_clients 300
echo "4. 200 connects back to back, no pause"
echo "  $("$build/bench/web_slow_clients" "$port" 200 1 2000 0 | head -1)"

exec {server_in}>&-
wait "$server_pid" 2>/dev/null || true
server_pid=""
echo "server log, apart from accepted and closed connections:"
grep -v -e 'connection accepted' -e 'Disconnected' "$work/server.log" | sort | uniq -c |
  sed 's/^/  /' || true
