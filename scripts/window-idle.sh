#!/usr/bin/env bash
# Prints the idle cost of the open window: CPU use and resident memory of tesk-companion under
# Xvfb (software OpenGL), connected to a local Bedrock server, untouched for SECONDS seconds.
# Runs in a network namespace of its own (needs root).
#   scripts/window-idle.sh [COMPANION [SECONDS]]   (default: the release build's, 30 s)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
companion=${1:-$root/build/release/companion/programs/tesk-companion} seconds=${2:-30}
source "$root/companion/tests/netns.sh"
netns_start tesk-window-idle
ip netns exec "$ns" node "$root/e2e/peers/bedrock_server.js" --host 127.0.0.1 --port 19133 \
  --game-port 19132 --name 'tesk window world' >"$work/server.log" 2>&1 &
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
