# Port 19132 already taken on the pc: no relay, the reason on show, the monitor carries on.

bind_taken_case() {
  CASE="port 19132 taken"
  echo "== port 19132 already taken on the pc"
  local holder relay log=$WORK/relay-taken.log ping
  local line="could not bind 0.0.0.0:19132: binding router socket on 0.0.0.0:19132 — is another beacon (or phantom) already running?"
  start SERVER_PID "$NS_SERVER" "$WORK/server-taken.log" node bedrock_server.js
  wait_for_line "$WORK/server-taken.log" '^listening' 30 || true
  # The server stays silent at first, so that the first probe takes its full 4 s and the bind
  # error is what last_error shows meanwhile.
  ip netns exec "$NS_SERVER" nft -f - <<'RULES'
table ip tesk_e2e {
  chain input {
    type filter hook input priority 0;
    udp dport 19132 drop
  }
}
RULES
  # Another program holds the port and swallows whatever arrives.
  start holder "$NS_PC" "$WORK/holder.log" socat -u UDP4-RECV:19132 OPEN:/dev/null
  wait_for_udp "$NS_PC" 19132 5 || true
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the bind-failure line" wait_for_text "$log" "tesk_headless: $line" 5
  check "last_error: \"binding router socket on 0.0.0.0:19132\"" \
    wait_for_text "$log" "last error: binding router socket on 0.0.0.0:19132" 2
  check "the monitor goes on: a silent server is \"probe timed out\"" \
    wait_for_text "$log" "last error: probe timed out" 8
  ip netns exec "$NS_SERVER" nft delete table ip tesk_e2e
  check "and one that answers again is \"server reachable (1.26.45)\"" \
    wait_for_text "$log" "tesk_headless: server reachable (1.26.45)" 8
  ping=$(discover "$NS_CONSOLE1" --timeout 1500)
  check "no relay: a console's ping gets no answer" [ "$(json "$ping" .timeout)" = true ]
  check "and opens no session" absent "$log" "new session"
  check "tesk-headless is still running" alive "$relay"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$holder"
  stop "$SERVER_PID"
}

# The server address is the pc itself on the listen port: relaying would feed the relay its own
# datagrams without end. Nothing is relayed and the window is told why.
forwarding_loop_case() {
  CASE="server address points back at the relay"
  echo "== server address pointing back at the relay"
  local relay log=$WORK/relay-loop.log ping
  start_relay relay "$log" "$RELEASE_BUILD" "$PC_LAN:19132"
  check "the Activity line says so" wait_for_text "$log" \
    "server address $PC_LAN:19132 points back at this relay's own port; relaying would loop" 5
  ping=$(discover "$NS_CONSOLE1" --timeout 1500)
  check "a console's ping gets no answer" [ "$(json "$ping" .timeout)" = true ]
  check "no session is opened" absent "$log" "new session"
  check "tesk-headless is still running" alive "$relay"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
}
