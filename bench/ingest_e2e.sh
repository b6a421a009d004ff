#!/usr/bin/env bash
# Reception side by side with its two bounds: the same job sent by the same sender to a sink
# that only reads (the wire), to a sink that writes it to one file in the drives' file system
# and syncs it (the disk), and to the program. A job of 42520 x 1600 pixels, 8 channels, 2 bits a
# pixel (136 MB), once error-diffused and once ordered-dithered; the streams are made before the
# runs, so that making them costs the measured runs nothing.
#   accepted = wire sink's hand-over time / the program's (the sender is released)
#   queued   = the slower of the wire sink's close and the disk's time for the bytes the program
#              stored, / the program's close (the job is in the source queue when it closes)
#   idle     = the share of the cores idle while the program received
#   two RIPs = the same for two senders at once (two wire sinks against the program's one data
#              port): the slower sender's hand-over and close
# Runs itself in a private network namespace (root, unshare); everything stays on loopback.
#   bench/ingest_e2e.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
set -euo pipefail
[ -n "${VELLORA_TRACE:-}" ] && set -x
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [ -z "${VELLORA_INGEST_NETNS:-}" ]; then
  exec unshare -n env VELLORA_INGEST_NETNS=1 "$0" "$@"
fi
ip link set lo up
stage=$(cd "$build/stage" && pwd)
sink=$(cd "$build/bench" && pwd)/ingest_sink
work=$(mktemp -d /tmp/vellora-ingest.XXXXXX)
program=""
sink_pid=""
cleanup() {
  if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; fi
  if [ -n "$program" ]; then kill -TERM "$program" 2>/dev/null || true; wait "$program" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The no-printer mode's third print mode: 720 dpi, two drop levels, selectors 2 and 1.
job=(-channels:8 -res:720 -drops:2 -levels:1,2 -mode:2,0,1 -size:42520,1600 -no_preview)
for screen in diffused ordered; do
  "$stage/rip-send" "${job[@]}" -screen:$screen -title:$screen -out:"$work/$screen.stream" \
    pattern:tone >/dev/null
done
# The streams' own writeback would otherwise fall into the first measured sync.
sync -f "$work"

mkdir -p "$work/run" "$work/run/drives"/{D,E,F}/Vellora
cp "$stage"/XR_* "$work/run/"
"$stage/vellora" -headless -no_printer -no_logs -workdir:"$work/run" -drives:"$work/run/drives" \
  -ip:127.0.0.1 -listen:127.0.0.1 -web_forward:127.0.0.1 -http_port:8081 2>"$work/program.err" &
program=$!
for _ in $(seq 1 200); do grep -q "RIP ports are open" "$work/program.err" && break; sleep 0.05; done

# Seconds of hand-over and of close from rip-send's line.
timing() { sed -n 's/.*handed over in \([0-9.]*\) s, closed after \([0-9.]*\) s.*/\1 \2/p'; }
idle_ticks() { awk '/^cpu /{print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8}' /proc/stat; }
send() { "$stage/rip-send" -stream:"$work/$1.stream" -port:"$2" 127.0.0.1; }
sink_run() {  # port, mode, [file]: starts a sink and waits until it listens
  "$sink" 127.0.0.1 "$@" >"$work/sink.out" &
  sink_pid=$!
  for _ in $(seq 1 200); do grep -qs listening "$work/sink.out" && return; sleep 0.02; done
}

declare -A accepted queued idle
for run in $(seq 1 "$runs"); do
  for screen in diffused ordered; do
    sink_run 19100 wire
    read -r wire_sent wire_closed < <(send $screen 19100 | timing)
    wait "$sink_pid"
    sink_run 19101 disk "$work/run/drives/D/sink.bin"
    send $screen 19101 >/dev/null
    wait "$sink_pid"
    read -r disk_bytes disk_seconds < <(sed -n 's/^\([0-9]*\) bytes in \([0-9.]*\) s$/\1 \2/p' "$work/sink.out")
    rm -f "$work/run/drives/D/sink.bin"
    before=$(du -sb "$work/run/drives" | cut -f1)
    read -r idle0 total0 < <(idle_ticks)
    read -r prog_sent prog_closed < <(send $screen 9100 | timing)
    read -r idle1 total1 < <(idle_ticks)
    stored=$(( $(du -sb "$work/run/drives" | cut -f1) - before ))
    figures=$(awk -v ws="$wire_sent" -v wc="$wire_closed" -v db="$disk_bytes" -v ds="$disk_seconds" \
      -v ps="$prog_sent" -v pc="$prog_closed" -v st="$stored" \
      -v i0="$idle0" -v i1="$idle1" -v t0="$total0" -v t1="$total1" 'BEGIN {
        disk = st / (db / ds); limit = (wc > disk) ? wc : disk;
        printf "%.3f %.3f %.2f", ws / ps, limit / pc, (i1 - i0) / ((t1 - t0) > 0 ? (t1 - t0) : 1) }')
    read -r a q i <<<"$figures"
    accepted[$screen]+="$a "; queued[$screen]+="$q "; idle[$screen]+="$i "
    printf 'run %d %-8s wire %.3f s, disk %.0f MB/s, program %.3f s / %.3f s, stored %d MB: accepted %s queued %s idle %s\n' \
      "$run" "$screen" "$wire_sent" "$(awk -v b="$disk_bytes" -v s="$disk_seconds" 'BEGIN{print b/s/1e6}')" \
      "$prog_sent" "$prog_closed" $((stored / 1000000)) "$a" "$q" "$i"
  done
done

# Two RIPs at once: the slower of two senders, against two wire sinks and against the program.
slower() { sort -g -k1,1 | tail -1; }
declare -A accepted2 queued2
for run in $(seq 1 "$runs"); do
  for screen in diffused ordered; do
    "$sink" 127.0.0.1 19100 wire >"$work/sink1.out" & s1=$!
    "$sink" 127.0.0.1 19102 wire >"$work/sink2.out" & s2=$!
    for _ in $(seq 1 200); do
      grep -qs listening "$work/sink1.out" && grep -qs listening "$work/sink2.out" && break
      sleep 0.02
    done
    send $screen 19100 | timing >"$work/w1" & w1=$!
    send $screen 19102 | timing >"$work/w2" & w2=$!
    wait "$w1" "$w2" "$s1" "$s2"
    read -r wire_sent wire_closed < <(cat "$work/w1" "$work/w2" | slower)
    send $screen 9100 | timing >"$work/p1" & p1=$!
    send $screen 9100 | timing >"$work/p2" & p2=$!
    wait "$p1" "$p2"
    read -r prog_sent prog_closed < <(cat "$work/p1" "$work/p2" | slower)
    read -r a q < <(awk -v ws="$wire_sent" -v wc="$wire_closed" -v ps="$prog_sent" \
      -v pc="$prog_closed" 'BEGIN { printf "%.3f %.3f\n", ws / ps, wc / pc }')
    accepted2[$screen]+="$a "; queued2[$screen]+="$q "
    printf 'run %d %-8s two RIPs: wire %.3f s / %.3f s, program %.3f s / %.3f s: accepted %s, closed against the wire %s\n' \
      "$run" "$screen" "$wire_sent" "$wire_closed" "$prog_sent" "$prog_closed" "$a" "$q"
  done
done

# min / median / max of a list of numbers
stats() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {printf "%s / %s / %s", v[1], v[int((NR+1)/2)], v[NR]}'; }
echo
echo "min / median / max over $runs runs"
for screen in diffused ordered; do
  printf '%-8s accepted %s   queued %s   idle %s\n' "$screen" "$(stats <<<"${accepted[$screen]}")" \
    "$(stats <<<"${queued[$screen]}")" "$(stats <<<"${idle[$screen]}")"
done
for screen in diffused ordered; do
  printf '%-8s two RIPs: accepted %s   closed against the wire %s\n' "$screen" \
    "$(stats <<<"${accepted2[$screen]}")" "$(stats <<<"${queued2[$screen]}")"
done
