#!/usr/bin/env bash
# The running app's cost with music: CPU (percent of one core) and wake-ups per
# second with the card closed while mpv plays (the closed wings animate), then
# paused and settled, then with no player at all (the idle figure).
# Run under a display and a session bus, e.g.:
#   scripts/headless bench/music-app.sh [playing-seconds] [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
binary=${2:-$root/build/src/halvio}

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
trap 'kill "$pid" "$mpv" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share

# Five minutes of a quiet tone with tags, and a cover beside it.
/usr/bin/python3 - "$home/song.wav" <<'PY'
import math, struct, sys
rate = 8000
samples = b"".join(struct.pack("<h", int(math.sin(i * 0.3) * 300)) for i in range(rate * 300))
def tag(key, text):
    text += b"\0" * (2 - len(text) % 2)
    return key + struct.pack("<I", len(text)) + text
info = b"INFO" + tag(b"INAM", b"Bench Song") + tag(b"IART", b"Bench Artist")
fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
body = b"WAVE" + fmt + b"LIST" + struct.pack("<I", len(info)) + info + b"data" + struct.pack("<I", len(samples)) + samples
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
convert -size 300x300 gradient:'#3050d0'-'#101840' "$home/cover.png"

mpv --no-config --script=/usr/lib/mpv-mpris/mpris.so --ao=null --vo=null --no-terminal "$home/song.wav" &
mpv=$!
"$binary" >/dev/null 2>&1 &
pid=$!
until "$binary" state 2>/dev/null | grep -q '"title": "Bench Song"'; do
  kill -0 "$pid" 2>/dev/null || { echo "music-app: the app exited" >&2; exit 1; }
  sleep 0.1
done

cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}'; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' /proc/$pid/task/*/status; }
measure() { # label seconds
  local t0 s0 t1 s1
  t0=$(cpu_ns); s0=$(switches); sleep "$2"; t1=$(cpu_ns); s1=$(switches)
  awk -v l="$1" -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v secs="$2" \
    'BEGIN { printf "%-28s CPU %.3f %% of one core, %.1f wake-ups per second (%d s)\n", l, 100 * t / 1e9 / secs, s / secs, secs }'
}

sleep 2
measure "playing, card closed:" "$seconds"
"$binary" play-pause
sleep 2 # the visualizer settles in 0.55 s
measure "paused and settled:" 10
kill "$mpv"; wait "$mpv" 2>/dev/null || true
sleep 2
measure "no player (idle):" 10
