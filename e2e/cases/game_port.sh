# A server whose game port is not 19132: a console finds it through the pc, then joins at the port
# that the server's pong names, as real clients do (bedrock-protocol follows the advertised port);
# the pc relays that port too. With the server on 19132, nothing else is opened.

game_port_cases() {
  game_port_case 19134
  game_port_case 19132
}

# udp_listeners NS: the ports of the namespace's unconnected UDP sockets, one a line, sorted; the
# NetherNet discovery port (7551) is no game port and is left out.
udp_listeners() {
  ip netns exec "$1" ss -Hlun | awk '{ n = split($4, a, ":"); if (a[n] != 7551) print a[n] }' |
    sort -n | tr '\n' ' '
}

# game_port_case PORT: the server listens (and advertises) PORT; a console joins through the pc.
game_port_case() {
  local port=$1 server_log=$WORK/server-$1.log log=$WORK/relay-game-port-$1.log server relay joined
  CASE="server on port $port"
  echo "== server on game port $port, client following the advertised port"
  start server "$NS_SERVER" "$server_log" node bedrock_server.js --port "$port" --name "port $port world"
  if ! wait_for_line "$server_log" '^listening' 30; then
    fail "the Bedrock server starts on $port"
    return
  fi
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:$port"
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$log"
  check "the monitor finds the server" wait_for_text "$log" "tesk_headless: server reachable (1.26.45)" 8
  if [[ $port != 19132 ]]; then
    check "one Activity line: \"relaying game port $port\"" \
      wait_for_text "$log" "tesk_headless: relaying game port $port" 4
  fi

  joined=$(ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --follow-port yes \
    --username "follower$port" || true)
  check "a client that follows the advertised port joins through the pc and spawns" \
    [ "$(json "$joined" '.spawn_ms | type')" = number ]
  check "its chat lines reach the server and come back (3 of 3)" [ "$(json "$joined" .echoes)" = 3 ]
  check "the server saw the player join" grep -q "^join follower$port$" "$server_log"
  figure "join until spawn, server on port $port: $(json "$joined" '.spawn_ms | floor') ms"

  if [[ $port != 19132 ]]; then
    check "the pc listens on 19132 and $port" [ "$(udp_listeners "$NS_PC")" = "19132 $port " ]
    check "the count covers both relays: discovery on 19132, the game on $port (2 consoles)" \
      wait_for_consoles "$log" 2 4
    check "later probes add no line" [ "$(count_lines "$log" "tesk_headless: relaying game port")" = 1 ]
  else
    check "no second listener: the pc listens on 19132 only" [ "$(udp_listeners "$NS_PC")" = "19132 " ]
    check "no \"relaying game port\" line" absent "$log" "relaying game port"
  fi

  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$server"
}
