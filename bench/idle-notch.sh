#!/usr/bin/env bash
# Idle cost of the app with the card closed, beside a bare translucent Qt
# Quick window on the software scene graph measured over the same period:
#   1. at rest: CPU (percent of one core), wake-ups per second (context
#      switches of all threads) and resident memory, with the largest
#      resident mappings of each;
#   2. the same while the pointer moves all the time elsewhere on the screen
#      (the panel beside the notch included): it must not wake the app;
#   3. hover latency: pointer on the notch to isHovering, median of 50.
#   scripts/headless bench/idle-notch.sh [seconds] [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
binary=${2:-$root/build/src/halvio}

cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}'; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' /proc/"$1"/task/*/status; }
measure() { # pid -> "cpu% wakeups/s rssMB"
  local pid=$1 t0 t1 s0 s1
  t0=$(cpu_ns "$pid"); s0=$(switches "$pid")
  sleep "$seconds"
  t1=$(cpu_ns "$pid"); s1=$(switches "$pid")
  awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v secs="$seconds" -v rss="$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)" \
    'BEGIN { printf "%.3f %% CPU  %.2f wake-ups/s  %.1f MB\n", 100 * t / 1e9 / secs, s / secs, rss / 1024 }'
}
# Resident kB per mapped file (anonymous memory and the heap as one line).
mappings() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 && $6 !~ /^\[/) ? $6 : "[heap and anonymous]"; sub(/.*\//, "", name) }
       /^Rss:/ { rss[name] += $2 }
       END { for (n in rss) if (rss[n] >= 200) printf "    %7.1f MB  %s\n", rss[n] / 1024, n }' /proc/"$1"/smaps | sort -rn | head -12
}

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
mover=
trap 'kill $app $bare $mover 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/.config"
# Every subsystem on (the defaults), notification alerts included.
printf '[General]\nnotificationAlertsEnabled=true\n' >"$home/.config/com.morrowfen.halvioapp.conf"
xdotool mousemove 100 700 2>/dev/null || true
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$binary" >/dev/null 2>&1 &
app=$!
"$root/build/bench/notch_frames" bare >/dev/null 2>&1 &
bare=$!
sleep 5 # start-up settles (the app trims its heap after 3 s)

measure "$app" >"$home/app" & m1=$!
measure "$bare" >"$home/bare" & m2=$!
wait $m1 $m2
echo "at rest, $seconds s"
echo "  app (closed):  $(cat "$home/app")"
echo "  bare window:   $(cat "$home/bare")"
awk -v a="$(awk '/^VmRSS/ {print $2}' /proc/$app/status)" -v b="$(awk '/^VmRSS/ {print $2}' /proc/$bare/status)" \
  'BEGIN { printf "  memory ratio:  %.2f x the bare window\n", a / b }'
echo "  app's largest resident mappings:"; mappings "$app"
echo "  bare window's:"; mappings "$bare"

# The pointer never stops, and never touches the notch (x 860-1060, y < 40).
(
  while true; do
    for p in "100 700" "700 150" "1200 250" "1800 900" "500 400" "1100 120" "300 1000" "1500 60"; do
      xdotool mousemove $p 2>/dev/null || exit 0
    done
  done
) &
mover=$!
measure "$app" >"$home/app" & m1=$!
measure "$bare" >"$home/bare" & m2=$!
wait $m1 $m2
kill $mover 2>/dev/null || true
echo "pointer moving elsewhere, $seconds s"
echo "  app (closed):  $(cat "$home/app")"
echo "  bare window:   $(cat "$home/bare")"
kill $app $bare 2>/dev/null || true

echo "hover latency"
QT_QPA_PLATFORM=xcb "$root/build/bench/notch_frames" hover 50 | sed 's/^/  /'
