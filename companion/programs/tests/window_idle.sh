#!/usr/bin/env bash
# Prints the idle cost of the open window: CPU use and resident memory of tesk-companion under
# Xvfb (software OpenGL), connected to a local Bedrock server, untouched for SECONDS seconds.
# Runs in a network namespace of its own (needs root).
#   window_idle.sh COMPANION NODE_MODULES [SECONDS]
set -euo pipefail

companion=$1 node_modules=$2 seconds=${3:-30}
here=$(cd "$(dirname "$0")" && pwd)
ns=tesk-window-idle-$$
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns delete "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" node "$here/bedrock_server.js" "$node_modules" 19133 >"$work/server.log" 2>&1 &
pids+=($!)
until grep -q '^listening' "$work/server.log"; do sleep 0.2; done
ip netns exec "$ns" Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" \
  2>/dev/null &
pids+=($!)
until grep -qE '^[0-9]+$' "$work/display"; do sleep 0.2; done
ip netns exec "$ns" env DISPLAY=":$(head -n 1 "$work/display")" LIBGL_ALWAYS_SOFTWARE=1 \
  "$companion" 127.0.0.1:19133 >/dev/null 2>&1 &
app=$!
pids+=("$app")
sleep 5 # start-up, first probe, first frames

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
before=$(cpu)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu)
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$app/status")
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$app/status")
echo "idle window over ${elapsed%.*} s:" \
  "CPU $(echo "scale=2; 100 * ($after - $before) / $ticks / $elapsed" | bc) %" \
  "(of one core), RSS $((rss / 1024)) MiB (peak $((hwm / 1024)) MiB), $threads threads"
