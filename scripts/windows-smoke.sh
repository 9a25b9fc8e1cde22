#!/usr/bin/env bash
# The Windows programs under Wine, as a player meets them, in a network namespace of their own
# (UDP 19132 is free there and nothing leaves it): tesk-companion.exe opens its window under
# Xvfb against a local Bedrock server (with a `/v1/join` stand-in, so it speaks NetherNet too),
# relays a discovery ping, answers a NetherNet discovery Request on 7551, is screenshotted and
# closed the way Windows closes a window; then the start-up failures of both programs.
#   scripts/windows-smoke.sh <build dir>   (after scripts/windows-test.sh built it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: windows-smoke.sh <build dir>}")
programs=$build/companion/programs
out=$build/smoke
peers=$PWD/e2e/peers
rm -rf "$out" && mkdir -p "$out"

SERVER_PORT=19140    # the Bedrock server, inside the namespace
WINDOW_WAIT=90       # s: the first start of a Wine program in a fresh namespace is slow
PROBE_SETTLE=7       # s: the monitor's first probes, so the screenshot shows the server
EXIT_WAIT=30         # s: for a program to end after it was asked to

export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8 NO_COLOR=1
ns=tesk-wine-smoke-$$
in_ns() { ip netns exec "$ns" "$@"; }

background=()
cleanup() {
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  in_ns wineserver -k </dev/null >/dev/null 2>&1 || true
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT

passed=0 failed=0
check() { # check "what" command...
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
    passed=$((passed + 1))
  else
    echo "  FAILED: $what"
    failed=$((failed + 1))
  fi
}

wait_for() { # wait_for seconds command...: until the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.3
  done
}

exit_status() { # exit_status pid seconds: waits for a background child, sets STATUS
  local pid=$1 deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.3; done
  if kill -0 "$pid" 2>/dev/null; then
    STATUS="still running"
    return
  fi
  STATUS=0
  wait "$pid" || STATUS=$?
}

# Wine's sockets are created by the wineserver, so it has to live in the namespace too.
wineserver -k </dev/null >/dev/null 2>&1 || true
ip netns add "$ns"
ip -n "$ns" link set lo up
in_ns wineserver -p </dev/null >/dev/null 2>&1
in_ns wine cmd /c ver </dev/null >/dev/null 2>&1

echo "windows smoke: tesk-companion.exe under Wine and Xvfb"
ip netns exec "$ns" node "$peers/bedrock_server.js" --host 127.0.0.1 --port "$SERVER_PORT" \
  --name "tesk wine smoke" >"$out/server.log" 2>&1 &
background+=($!)
wait_for 30 grep -q '^listening' "$out/server.log"
ip netns exec "$ns" env JOIN_NAME="tesk wine smoke NetherNet" node e2e/peers/join_http_server.js \
  127.0.0.1 "$SERVER_PORT" >"$out/join.log" 2>&1 &
background+=($!)
wait_for 10 grep -q '^ready' "$out/join.log"

ip netns exec "$ns" scripts/xvfb.sh 1024x768 "$out/display" >"$out/xvfb.log" 2>&1 &
background+=($!)
wait_for 40 grep -sqE '^[0-9]+$' "$out/display" || cat "$out/xvfb.log"
display=:$(head -n 1 "$out/display")

window_open() {
  in_ns env DISPLAY="$display" xdotool search --name '^tesk companion$' >/dev/null 2>&1
}
same_pong() { [[ $(json_pong "$1") == $(json_pong "$2") && -n $(json_pong "$1") ]]; }
json_pong() { sed -n 's/.*"pong":"\([0-9a-f]*\)".*/\1/p' <<<"$1"; }
discover() { in_ns node "$peers/discover.js" --target 127.0.0.1 "$@" || true; }

ip netns exec "$ns" env DISPLAY="$display" wine "$programs/tesk-companion.exe" "127.0.0.1:$SERVER_PORT" \
  </dev/null >"$out/companion.out" 2>"$out/companion.err" &
companion=$!
background+=("$companion")
check "a window named \"tesk companion\" appears" wait_for "$WINDOW_WAIT" window_open

direct=$(discover --port "$SERVER_PORT")
relayed=$(discover --port 19132)
check "its relay on 19132 answers a discovery ping with the server's own pong" \
  same_pong "$relayed" "$direct"

# The listener answers once both sides of the monitor have been asked; a Request goes every 2 s.
found=$(in_ns node "$peers/nethernet_discover.js" --target 127.0.0.1 --timeout 20000 || true)
answer=$(jq -r '"\(.from) \(.server_data.server_name) \(.server_data.players)/\(.server_data.max_players)"' \
  <<<"$found" 2>/dev/null || true)
check "its discovery listener answers a NetherNet discovery Request from 127.0.0.1:7551 with the server of /v1/join ($answer)" \
  test "$answer" = "127.0.0.1:7551 tesk wine smoke NetherNet 3/12"

sleep "$PROBE_SETTLE"
shot=$out/tesk-companion.png
in_ns env DISPLAY="$display" import -window root "$shot" 2>/dev/null || true
colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
check "the screenshot $shot shows a drawn window ($colours colours)" test "$colours" -gt 16

# taskkill without /f posts WM_CLOSE to the program's windows: the close button's message.
in_ns wine taskkill /im tesk-companion.exe </dev/null >/dev/null 2>&1 || true
exit_status "$companion" "$EXIT_WAIT" # not in a subshell: only the parent can wait
status=$STATUS
check "closing the window ends it with exit status 0 (got $status)" test "$status" = 0
check "its log lines reach standard output, one per event, ending in LF alone" \
  bash -c 'grep -q " INFO tesk_router: new session 127.0.0.1:" "$1" && ! grep -q $'"'\r'"' "$1"' \
  _ "$out/companion.out"

echo "windows smoke: start-up failures (UTF-16 arguments and TESK_SERVER)"
failure() { # failure program env...: runs a failing start, prints "status|first line"
  local program=$1 status=0
  shift
  in_ns env "$@" timeout "$EXIT_WAIT" wine "$programs/$program" "${ARGS[@]}" \
    </dev/null >/dev/null 2>"$out/failure.err" || status=$?
  printf '%s|%s' "$status" "$(head -n 1 "$out/failure.err" | tr -d '\r')"
}
ARGS=("café")
result=$(failure tesk-companion.exe TESK_SERVER=ignored.example:1)
check "tesk-companion.exe café: report on standard error, exit 1, no message box ($result)" \
  test "$result" = "1|Error: resolving server café"
result=$(failure tesk-headless.exe TESK_SERVER=ignored.example:1)
check "tesk-headless.exe café: the same report ($result)" \
  test "$result" = "1|Error: resolving server café"
ARGS=()
result=$(failure tesk-headless.exe "TESK_SERVER=wörld")
check "TESK_SERVER=wörld read as wide text ($result)" \
  test "$result" = "1|Error: resolving server wörld"

echo "windows smoke: $passed passed, $failed failed"
((failed == 0))
