#!/usr/bin/env bash
# Idle cost of the power backends, measured in one run so the figures compare:
# the running app's CPU and wake-ups (context switches of all threads) over a
# quiet period, once per power source:
#   none     no system bus: no UPower, no logind; the kernel folder (empty on
#            a machine without a battery) followed by uevents — the reference
#   upower   upowerd with umockdev's fake battery and adapter on a private
#            system bus (the source follows UPower's change signals)
#   sysfs    no UPower; the app itself under umockdev-run, reading the fake
#            battery from its /sys/class/power_supply
# The battery must add no poll loop: upower and sysfs should match none.
# Needs root (private system bus), upower and umockdev; run under a display and
# a session bus:
#   scripts/headless bench/idle-power.sh [seconds] [binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
binary=${2:-$root/build/src/halvio}
tick=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/halvio-bench-power.XXXXXX)
pids=()
history_before=$(ls /var/lib/upower 2>/dev/null || true)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  # upowerd keeps charge history there; take away what this run added.
  for f in $(ls /var/lib/upower 2>/dev/null || true); do
    grep -qxF "$f" <<<"$history_before" || rm -f "/var/lib/upower/$f"
  done
}
trap cleanup EXIT

cat >"$work/power.umockdev" <<'DEVICES'
P: /devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0
E: SUBSYSTEM=power_supply
A: type=Battery
A: present=1
A: status=Discharging
A: capacity=42
A: energy_full=50000000
A: energy_now=21000000
A: power_now=10000000

P: /devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC
E: SUBSYSTEM=power_supply
A: type=Mains
A: online=0
DEVICES

# A private system bus with upowerd over the fake battery.
dbus-daemon --config-file="$root/tests/support/system-bus.conf" --fork --print-address=1 --print-pid=1 >"$work/sysbus"
system_bus=$(sed -n 1p "$work/sysbus")
pids+=("$(sed -n 2p "$work/sysbus")")
DBUS_SYSTEM_BUS_ADDRESS=$system_bus umockdev-run -d "$work/power.umockdev" -- /usr/libexec/upowerd >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  DBUS_SYSTEM_BUS_ADDRESS=$system_bus busctl --system status org.freedesktop.UPower >/dev/null 2>&1 && break
  sleep 0.02
done

has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:com.morrowfen.halvioapp 2>/dev/null | grep -q 'boolean true'
}

# measure NAME SYSTEM_BUS_ADDRESS [umockdev]
measure() {
  local name=$1 bus=$2 mode=${3:-}
  local home="$work/home-$name"
  mkdir -p "$home"
  if [ "$mode" = umockdev ]; then
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share DBUS_SYSTEM_BUS_ADDRESS=$bus \
      umockdev-run -d "$work/power.umockdev" -- sh -c 'echo $$ >"$0"; exec "$1"' "$work/pid-$name" "$binary" >/dev/null 2>&1 &
  else
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share DBUS_SYSTEM_BUS_ADDRESS=$bus \
      sh -c 'echo $$ >"$0"; exec "$1"' "$work/pid-$name" "$binary" >/dev/null 2>&1 &
  fi
  local wrapper=$!
  pids+=("$wrapper")
  until has_name; do
    kill -0 "$wrapper" 2>/dev/null || { echo "idle-power: the app exited during start-up ($name)" >&2; exit 1; }
    sleep 0.01
  done
  local pid
  pid=$(cat "$work/pid-$name")
  local level
  level=$(HOME=$home "$binary" state | sed -n 's/^ *"level": \([0-9]*\).*/\1/p' | head -n1)

  cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  switches() { cat /proc/"$pid"/task/*/status | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'; }
  sleep 2 # let start-up work settle
  local t0 s0 t1 s1
  t0=$(cpu_ticks); s0=$(switches)
  sleep "$seconds"
  t1=$(cpu_ticks); s1=$(switches)
  awk -v n="$name" -v t="$((t1 - t0))" -v hz="$tick" -v s="$((s1 - s0))" -v secs="$seconds" -v lvl="$level" 'BEGIN {
    printf "%-8s battery level %-4s idle CPU %6.3f %% of one core   wake-ups %6.2f /s\n", n, lvl, 100 * t / hz / secs, s / secs
  }'
  "$binary" quit >/dev/null 2>&1 || true
  wait "$wrapper" 2>/dev/null || true
  until ! has_name; do sleep 0.01; done
}

echo "idle for $seconds s each ($binary)"
measure none unix:path=/nonexistent/system_bus_socket
measure upower "$system_bus"
measure sysfs unix:path=/nonexistent/system_bus_socket umockdev
