# Consoles on the home network find the remote server through the pc and play on it; the relay
# shrugs off junk and strangers, outlives a server restart and forgets idle consoles.
# One relay runs through all of these, so the first console's session can idle meanwhile.

lan_cases() {
  CASE="home network"
  echo "== home network: discovery, play, faults, reaping"
  SERVER_LOG=$WORK/server.log
  LAN_LOG=$WORK/relay-lan.log
  start SERVER_PID "$NS_SERVER" "$SERVER_LOG" node bedrock_server.js
  if ! wait_for_line "$SERVER_LOG" '^listening' 30; then
    fail "the Bedrock server starts"
    return
  fi
  start_relay LAN_RELAY_PID "$LAN_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$LAN_LOG"
  check "the monitor finds the server: \"server reachable (1.26.45)\"" \
    wait_for_line "$LAN_LOG" "tesk_headless: server reachable \(1\.26\.45\)" 8
  check "the status line names the server and its players" \
    wait_for_line "$LAN_LOG" 'tesk_headless: .*tesk e2e world.*0/10 players' 2

  case_discovery
  case_play
  case_two_consoles
  case_outside_sender
  case_junk
  case_server_restart
  case_unresolvable
  case_reaping

  CASE="home network"
  check "the relay ran until the end" alive "$LAN_RELAY_PID"
  kill -TERM "$LAN_RELAY_PID"
  wait_status "$LAN_RELAY_PID"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$SERVER_PID"
}

case_discovery() {
  CASE="discovery"
  local direct relayed port
  direct=$(discover "$NS_PC" --target "$SERVER_IP" --time 987654321 --guid 77 --count 20)
  relayed=$(discover "$NS_CONSOLE1" --target 255.255.255.255 --time 987654321 --guid 77 --count 20)
  port=$(json "$relayed" .local | cut -d: -f2)
  FIRST_CONSOLE=$CONSOLE1_IP:$port
  check "the server answers a direct ping with a pong" [ "$(json "$direct" .pong | cut -c1-2)" = 1c ]
  check "a broadcast ping from a console is answered by unicast from $PC_LAN:19132" \
    [ "$(json "$relayed" .from)" = "$PC_LAN:19132" ]
  check "the answer is the server's own pong, byte for byte" \
    [ "$(json "$relayed" .pong)" = "$(json "$direct" .pong)" ]
  check "one session: \"new session $FIRST_CONSOLE -> $SERVER_IP:19132\"" \
    [ "$(count_lines "$LAN_LOG" "tesk_router: new session $FIRST_CONSOLE -> $SERVER_IP:19132$")" = 1 ]
  check "the console count follows: 1 console" wait_for_consoles "$LAN_LOG" 1 4
  check "every one of 20 pings is answered" [ "$(json "$relayed" .replies)" = 20 ]
  figure "discovery round trip: $(round_trips "$relayed") through the relay;" \
    "$(round_trips "$direct") direct from the pc"
}

# round_trips JSON: the median and the fastest round trip of discover.js --count.
round_trips() {
  json "$1" '"\(.ms_median * 100 | round / 100) ms median, \(.ms_min * 100 | round / 100) ms fastest"'
}

case_play() {
  CASE="play"
  local direct relayed
  direct=$(ip netns exec "$NS_PC" node join.js --host "$SERVER_IP" --username direct || true)
  relayed=$(ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --username console1 || true)
  check "a real client joins through the relay and spawns" [ "$(json "$relayed" '.spawn_ms | type')" = number ]
  check "its chat lines reach the server and the server's answers come back (3 of 3)" \
    [ "$(json "$relayed" .echoes)" = 3 ]
  check "the server saw the player join" grep -q '^join console1$' "$SERVER_LOG"
  figure "join until spawn: $(json "$relayed" '.spawn_ms | round') ms through the relay," \
    "$(json "$direct" '.spawn_ms | round') ms direct from the pc (load average $(cut -d' ' -f1 /proc/loadavg))"
}

case_two_consoles() {
  CASE="two consoles"
  local first second first_status second_status
  start first "$NS_CONSOLE1" "$WORK/join-alice.json" node join.js --host "$PC_LAN" --username alice --hold 2000
  start second "$NS_CONSOLE2" "$WORK/join-bob.json" node join.js --host "$PC_LAN" --username bob --hold 2000
  wait_status "$first" 40
  first_status=$STATUS
  wait_status "$second" 40
  second_status=$STATUS
  check "two consoles play at once: both spawn and get their answers" \
    [ "$first_status/$second_status" = 0/0 ]
  check "each console gets sessions of its own" \
    grep -q "tesk_router: new session $CONSOLE2_IP:[0-9]* -> $SERVER_IP:19132" "$LAN_LOG"
  check "the console count follows the session table" wait_for_live_count "$LAN_LOG" 5
  note "sessions now: $(live_sessions "$LAN_LOG" | wc -l)"
}

case_outside_sender() {
  CASE="sender outside the local network"
  local outside inside
  outside=$(discover "$NS_SERVER" --target "$PC_WAN" --bind "$OUTSIDE_IP" --timeout 2000)
  check "a ping from $OUTSIDE_IP (the internet) gets no answer" [ "$(json "$outside" .timeout)" = true ]
  check "it is dropped before any session (debug line)" \
    wait_for_line "$LAN_LOG" "tesk_router: dropped .* from $OUTSIDE_IP:[0-9]+: not on the local network" 2
  check "no session for it" absent "$LAN_LOG" "new session $OUTSIDE_IP:"
  inside=$(discover "$NS_SERVER" --target "$PC_WAN" --bind "$SERVER_WAN" --timeout 2000)
  check "the same ping from $SERVER_WAN (not private, but the pc's own subnet) is relayed and answered" \
    [ "$(json "$inside" .from)" = "$PC_WAN:19132" ]
}

case_junk() {
  CASE="junk"
  local flood after direct
  flood=$(ip netns exec "$NS_CONSOLE1" node flood.js --target "$PC_LAN" --count 1000 || true)
  note "junk sent to the server through the relay: $(json "$flood" .sent) datagrams"
  sleep 0.5
  check "the relay survives 1000 junk and empty datagrams" alive "$LAN_RELAY_PID"
  check "so does the server" alive "$SERVER_PID"
  direct=$(discover "$NS_PC" --target "$SERVER_IP")
  after=$(discover "$NS_CONSOLE1")
  check "discovery still works afterwards" [ "$(json "$after" .pong)" = "$(json "$direct" .pong)" ]
  after=$(ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --username after-junk || true)
  check "and a player still joins and chats" [ "$(json "$after" .echoes)" = 3 ]
}

case_server_restart() {
  CASE="server restart"
  local down direct relayed port
  stop "$SERVER_PID"
  check "the monitor notices: \"server unreachable: probe recv\"" \
    wait_for_line "$LAN_LOG" "tesk_headless: server unreachable: probe recv" 10
  check "the status line shows the error" wait_for_line "$LAN_LOG" "last error: probe recv" 2
  down=$(discover "$NS_CONSOLE1" --timeout 1500)
  port=$(json "$down" .local | cut -d: -f2)
  check "meanwhile nothing answers a console's ping" [ "$(json "$down" .timeout)" = true ]
  check "that session ends on the server's port-unreachable" \
    wait_for_line "$LAN_LOG" "tesk_router: session closed $CONSOLE1_IP:$port$" 2
  start SERVER_PID "$NS_SERVER" "$WORK/server-restarted.log" node bedrock_server.js
  wait_for_line "$WORK/server-restarted.log" '^listening' 30 || true
  check "the monitor sees it back: \"server reachable (1.26.45)\" again" \
    wait_for_count "$LAN_LOG" "tesk_headless: server reachable \(1\.26\.45\)" 2 8
  direct=$(discover "$NS_PC" --target "$SERVER_IP" --time 5 --guid 6)
  relayed=$(discover "$NS_CONSOLE1" --time 5 --guid 6)
  check "the relay carries the new server's pong" [ "$(json "$relayed" .pong)" = "$(json "$direct" .pong)" ]
}

case_unresolvable() {
  CASE="unresolvable server"
  local status=0 started=$SECONDS
  ip netns exec "$NS_PC" env NO_COLOR=1 timeout 30 "$(headless_binary "$RELEASE_BUILD")" \
    no-such-server.invalid:19132 >"$WORK/unresolvable.out" 2>"$WORK/unresolvable.err" || status=$?
  check "exit status 1" [ "$status" = 1 ]
  check "report: \"Error: resolving server no-such-server.invalid:19132\"" \
    [ "$(head -n 1 "$WORK/unresolvable.err")" = "Error: resolving server no-such-server.invalid:19132" ]
  check "nothing was started" absent "$WORK/unresolvable.out" "beacon listening"
  check "it fails at once, without waiting for a resolver far away" [ $((SECONDS - started)) -lt 10 ]
}

case_reaping() {
  CASE="idle reaping"
  local opened reaped again port=${FIRST_CONSOLE##*:}
  note "waiting for the first console's session to idle for 60 s"
  check "\"reaping idle session $FIRST_CONSOLE\"" \
    wait_for_line "$LAN_LOG" "tesk_router: reaping idle session $FIRST_CONSOLE$" 80
  opened=$(log_time "$LAN_LOG" "new session $FIRST_CONSOLE ")
  reaped=$(log_time "$LAN_LOG" "reaping idle session $FIRST_CONSOLE$")
  check "60 to 70 s after its last traffic" between 60 "$(awk -v a="$opened" -v b="$reaped" 'BEGIN { print b - a }')" 72
  figure "idle session reaped after $(awk -v a="$opened" -v b="$reaped" 'BEGIN { printf "%.1f", b - a }') s"
  check "the console count follows" wait_for_live_count "$LAN_LOG" 5
  again=$(discover "$NS_CONSOLE1" --local-port "$port")
  check "the console's next ping is answered" [ "$(json "$again" .from)" = "$PC_LAN:19132" ]
  check "through a new session" [ "$(count_lines "$LAN_LOG" "new session $FIRST_CONSOLE ")" = 2 ]
}
