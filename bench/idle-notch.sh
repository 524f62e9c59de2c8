#!/usr/bin/env bash
# Idle cost of the notch panel with the card closed, beside a bare
# translucent Qt Quick window on the software scene graph in the same run.
#   scripts/headless bench/idle-notch.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}

measure() { # pid -> "cpu% wakeups/s rssMB"
  local pid=$1 t0 t1 s0 s1
  sleep 4
  t0=$(cat /proc/"$pid"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}')
  s0=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' /proc/"$pid"/task/*/status)
  sleep "$seconds"
  t1=$(cat /proc/"$pid"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}')
  s1=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' /proc/"$pid"/task/*/status)
  awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v secs="$seconds" -v rss="$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)" \
    'BEGIN { printf "%.3f %% CPU  %.1f wake-ups/s  %.1f MB\n", 100 * t / 1e9 / secs, s / secs, rss / 1024 }'
}

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
trap 'kill $app $bare 2>/dev/null || true; rm -rf "$home"' EXIT
xdotool mousemove 100 700 2>/dev/null || true
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$root/build/src/halvio" >/dev/null 2>&1 &
app=$!
"$root/build/bench/notch_frames" bare >/dev/null 2>&1 &
bare=$!
# Both measured over the same period.
measure "$app" >"$home/app" &
measure "$bare" >"$home/bare" &
wait %3 %4 2>/dev/null || wait
echo "notch app (closed): $(cat "$home/app")"
echo "bare window:        $(cat "$home/bare")"
