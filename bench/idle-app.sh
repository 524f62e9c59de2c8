#!/usr/bin/env bash
# Measures the running app at rest: start-up time until its bus name appears,
# then CPU (percent of one core), wake-ups per second (context switches) and
# resident memory over a quiet period with the notch closed.
# Run under a display and a session bus, e.g.:
#   scripts/headless bench/idle-app.sh [seconds] [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
binary=${2:-$root/build/src/halvio}

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:com.morrowfen.halvioapp 2>/dev/null | grep -q 'boolean true'
}

start=$(date +%s%N)
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$binary" >/dev/null 2>&1 &
pid=$!
until has_name; do
  kill -0 "$pid" 2>/dev/null || { echo "idle-app: the app exited during start-up" >&2; exit 1; }
  sleep 0.002
done
startup_ms=$(( ($(date +%s%N) - start) / 1000000 ))

# On-CPU time of all threads in nanoseconds (exact, unlike the tick counts of /proc/PID/stat).
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}'; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' /proc/$pid/task/*/status; }

sleep 2 # let start-up work settle
t0=$(cpu_ns); s0=$(switches)
sleep "$seconds"
t1=$(cpu_ns); s1=$(switches)
rss_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")

awk -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v secs="$seconds" -v rss="$rss_kb" -v up="$startup_ms" 'BEGIN {
  printf "start-up to bus name: %d ms\n", up
  printf "idle CPU:             %.3f %% of one core over %d s\n", 100 * t / 1e9 / secs, secs
  printf "wake-ups:             %.1f per second (context switches, all threads)\n", s / secs
  printf "resident memory:      %.1f MB\n", rss / 1024
}'
