#!/usr/bin/env bash
# The HUD's costs with a real PulseAudio server: the app at rest while it
# follows the default sink (compare with bench/idle-app.sh without a server),
# and the time from a volume key to the sink's new volume, against the same
# change made by pactl itself in the same run.
# Run under a display and a session bus:
#   scripts/headless bench/idle-hud.sh [idle seconds] [presses]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
presses=${2:-20}
binary=$root/build/src/halvio

home=$(mktemp -d /tmp/halvio-bench.XXXXXX)
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --load="module-null-sink sink_name=benchsink" \
  --load=module-native-protocol-unix --load=module-always-sink --log-level=error &
pa=$!
app=
trap 'kill $app $pa 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$home"' EXIT
until pactl info >/dev/null 2>&1; do sleep 0.01; done

echo "== at rest, following the default sink"
"$root/bench/idle-app.sh" "$seconds" "$binary"

volume() { pactl get-sink-volume @DEFAULT_SINK@ | awk 'NR==1 {print $3}'; }
# Milliseconds from running the command until the sink's volume differs.
change_ms() {
  local before start
  before=$(volume)
  start=$(date +%s%N)
  "$@"
  while [ "$(volume)" = "$before" ]; do :; done
  echo $(( ($(date +%s%N) - start) / 1000000 ))
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$binary" >/dev/null 2>&1 &
app=$!
until "$binary" state 2>/dev/null | grep -q XF86AudioRaiseVolume; do sleep 0.05; done

pactl set-sink-volume @DEFAULT_SINK@ 50%
key_ms=$(for i in $(seq "$presses"); do
  if [ $((i % 2)) -eq 0 ]; then k=XF86AudioLowerVolume; else k=XF86AudioRaiseVolume; fi
  change_ms xdotool key "$k"
done | median)
ref_ms=$(for i in $(seq "$presses"); do
  if [ $((i % 2)) -eq 0 ]; then v=50%; else v=56%; fi
  change_ms pactl set-sink-volume @DEFAULT_SINK@ "$v"
done | median)
echo "== a volume key to the sink's new volume (median of $presses)"
echo "xdotool key -> sink:    $key_ms ms"
echo "pactl set (reference):  $ref_ms ms"
awk -v k="$key_ms" -v r="$ref_ms" 'BEGIN { if (r > 0) printf "ratio:                  %.2f\n", k / r }'
