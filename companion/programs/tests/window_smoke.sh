#!/usr/bin/env bash
# tesk-companion in a real window: a virtual X server with software OpenGL and a real Bedrock
# server on loopback, all inside a network namespace of its own (the companion binds UDP 19132).
# The window must come up, show the server as connected (the green dot), look like something,
# and close on SIGTERM with exit status 0 and its sockets gone. Then the same window for a server
# that answers over NetherNet alone (the amber dot; a second screenshot).
#   window_smoke.sh COMPANION OUTPUT_DIR
set -uo pipefail

companion=$1 output=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
server_port=19133
screenshot=$output/companion-window.png

source "$here/../../tests/netns.sh"
source "$here/window_session.sh"
netns_start tesk-window-smoke
# Advertises the usual game port, as a remote server on 19132 does; its own port here is a
# loopback test port that the relay must not also listen on.
start_server_and_display --game-port 19132 --name 'tesk window world' --level 'window level'
start_companion "127.0.0.1:$server_port" "$work/companion.log"

if wait_for 30 in_x xdotool search --name '^tesk companion$'; then
  echo "ok: a window named \"tesk companion\" appears"
else
  fail "a window named \"tesk companion\" appears"
fi
in_ns ss -Hunl 'sport = :19132' | grep -q . || fail "the relay listens on UDP 19132"

# The first probe goes out at once; give it and a few frames time, then look at the screen.
shot() { in_x import -window root "$screenshot"; }
green_dot() { shot && (($(convert "$screenshot" txt:- | grep -ci '#40B460') > 0)); }
if wait_for 15 green_dot; then
  echo "ok: the window shows the server as connected (green dot), screenshot $screenshot"
else
  fail "the window shows the server as connected (green dot); screenshot $screenshot"
fi
deviation=$(convert "$screenshot" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
if awk -v d="${deviation:-0}" 'BEGIN { exit !(d > 0.02) }'; then
  echo "ok: the screenshot is not blank (deviation $deviation)"
else
  fail "the screenshot is not blank (deviation ${deviation:-none})"
fi

stop_companion "SIGTERM closes the window with exit status 0"
if in_ns ss -Hunl 'sport = :19132' | grep -q .; then
  fail "the listen socket is closed after exit"
else
  echo "ok: the listen socket is closed after exit"
fi

# A server that answers `GET /v1/join` over HTTP on its port and nothing on UDP.
nethernet_port=19134
ip netns exec "$ns" node "$root/e2e/peers/join_http_server.js" 127.0.0.1 "$nethernet_port" \
  >"$work/http.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^ready' "$work/http.log" || fail "the NetherNet status server listens"
start_companion "127.0.0.1:$nethernet_port" "$work/companion-nethernet.log"
screenshot=$output/companion-window-nethernet.png
# The dot at the right of the title row, in the top band of the window (amber also marks a refused
# power request, further down).
amber_dot() { shot && (($(convert "$screenshot" -crop 800x60+0+0 txt:- | grep -ci '#C6963C') > 0)); }
if wait_for 20 amber_dot; then
  echo "ok: the window shows a NetherNet-only server as up (amber dot), screenshot $screenshot"
else
  fail "the window shows a NetherNet-only server as up (amber dot); screenshot $screenshot"
fi
grep -q 'join status of 127.0.0.1:19134 over plain HTTP' "$work/companion-nethernet.log" ||
  fail "the log names the scheme that answered"
stop_companion "SIGTERM closes the NetherNet-only window with exit status 0"

if ((failures)); then
  echo "--- companion output"
  cat "$work/companion.log"
  echo "--- companion output, NetherNet-only server"
  cat "$work/companion-nethernet.log" 2>/dev/null
  echo "--- X server output"
  cat "$work/xvfb.log"
  exit 1
fi
