# The window program once, under a virtual X server in the pc namespace: the window comes up,
# relays a console's discovery, and SIGTERM closes it with exit status 0.

window_case() {
  CASE="window"
  echo "== tesk-companion under Xvfb"
  local app="$RELEASE_BUILD/companion/programs/tesk-companion"
  if [[ ! -x "$app" ]]; then
    fail "tesk-companion exists in $RELEASE_BUILD"
    return
  fi
  local xvfb companion display ping direct log=$WORK/companion.log
  start SERVER_PID "$NS_SERVER" "$WORK/server-window.log" node bedrock_server.js
  wait_for_line "$WORK/server-window.log" '^listening' 30 || true
  start xvfb "$NS_PC" "$WORK/xvfb.log" "$ROOT/scripts/xvfb.sh" 1024x768 "$WORK/display"
  wait_for_line "$WORK/display" '^[0-9]+$' 40 || cat "$WORK/xvfb.log"
  display=:$(head -n 1 "$WORK/display")
  start companion "$NS_PC" "$log" env DISPLAY="$display" NO_COLOR=1 "$app" "$SERVER_IP:19132"
  check "a window named \"tesk companion\" appears" wait_for_window "$display" 20
  direct=$(discover "$NS_PC" --target "$SERVER_IP")
  ping=$(discover "$NS_CONSOLE1")
  check "its relay answers a console's discovery with the server's pong" \
    [ "$(json "$ping" .pong)" = "$(json "$direct" .pong)" ]
  kill -TERM "$companion"
  wait_status "$companion"
  check "SIGTERM closes it with exit status 0" [ "$STATUS" = 0 ]
  stop "$xvfb"
  stop "$SERVER_PID"
}

wait_for_window() {
  local display=$1 deadline=$((SECONDS + $2))
  while ((SECONDS <= deadline)); do
    if ip netns exec "$NS_PC" env DISPLAY="$display" xdotool search --name "tesk companion" \
      >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
