#!/usr/bin/env bash
# The running app under a flood of bad control calls: its resident memory
# (VmRSS) before, every 20,000 calls, after, and after a settle; the calls
# per second reached; how every call was answered (none may succeed).
# Run under a display and a session bus, e.g.:
#   scripts/headless bench/control-flood.sh [calls] [settle-seconds] [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
calls=${1:-100000}
settle=${2:-5}
binary=${3:-$root/build/src/halvio}
flood=$root/build/bench/control_flood

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$binary" >/dev/null 2>&1 &
pid=$!
until "$binary" state >/dev/null 2>&1; do
  kill -0 "$pid" 2>/dev/null || { echo "control-flood: the app exited during start-up" >&2; exit 1; }
  sleep 0.05
done
sleep 2 # let start-up work settle

"$flood" "$pid" "$calls" "$settle"
kill -0 "$pid" 2>/dev/null || { echo "control-flood: the app is gone" >&2; exit 1; }
