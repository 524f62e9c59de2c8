#!/usr/bin/env bash
# Resident memory of the running app at rest, with the settings window open,
# and after closing it (twice, to show that open/close cycles do not grow).
# Run under a display and a session bus, e.g.:
#   scripts/headless bench/settings-window.sh [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/src/halvio}

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
"$binary" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 150); do "$binary" state >/dev/null 2>&1 && break; sleep 0.1; done

rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
# The app trims its heap 3 s after start; measure after that.
sleep 4
echo "at rest:            $(rss) kB"
for round in 1 2; do
  "$binary" settings
  sleep 3
  echo "settings open ($round):  $(rss) kB"
  xdotool key Escape
  sleep 3
  echo "after closing ($round):  $(rss) kB"
done
"$binary" quit
