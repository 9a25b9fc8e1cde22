# Consoles on the newer transport (NetherNet) find the remote server through the pc: it answers
# their encrypted LAN discovery on UDP 7551 with the server's own `/v1/join` status; strangers
# get nothing; a taken 7551 leaves the RakNet relay running.

NETHERNET_NAME="tesk e2e NetherNet" # the name the stand-in's /v1/join gives (not the pong's)
JOIN_HTTP_SERVER=$ROOT/e2e/peers/join_http_server.js

nethernet_cases() {
  CASE="NetherNet discovery"
  echo "== NetherNet discovery: a console on the newer transport lists the server"
  local server_log=$WORK/nethernet-server.log http_log=$WORK/nethernet-http.log
  NETHERNET_LOG=$WORK/relay-nethernet.log
  start NETHERNET_SERVER_PID "$NS_SERVER" "$server_log" node bedrock_server.js
  start NETHERNET_HTTP_PID "$NS_SERVER" "$http_log" env JOIN_NAME="$NETHERNET_NAME" \
    node "$JOIN_HTTP_SERVER" "$SERVER_IP" 19132
  if ! wait_for_line "$server_log" '^listening' 30 || ! wait_for_line "$http_log" '^ready' 10; then
    fail "the Bedrock server and the /v1/join stand-in start"
    return
  fi
  start_relay NETHERNET_RELAY_PID "$NETHERNET_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$NETHERNET_LOG"
  check "\"discovery listening on 0.0.0.0:7551\"" \
    wait_for_line "$NETHERNET_LOG" "tesk_headless: discovery listening on 0\.0\.0\.0:7551$" 5
  check "\"server speaks RakNet and NetherNet\"" \
    wait_for_line "$NETHERNET_LOG" "tesk_headless: server speaks RakNet and NetherNet$" 15

  case_nethernet_listed
  case_nethernet_strangers
  case_nethernet_round_trips

  CASE="NetherNet discovery"
  check "the relay ran until the end" alive "$NETHERNET_RELAY_PID"
  kill -TERM "$NETHERNET_RELAY_PID"
  wait_status "$NETHERNET_RELAY_PID"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$NETHERNET_HTTP_PID"
  stop "$NETHERNET_SERVER_PID"

  case_nethernet_port_taken
}

# nethernet_discover NS [nethernet_discover.js options]: prints its JSON result.
nethernet_discover() {
  local ns=$1
  shift
  ip netns exec "$ns" node nethernet_discover.js "$@" || true
}

# pong_guid JSON: the server GUID of discover.js's pong (bytes 9 to 16), as a decimal u64.
pong_guid() { printf '%u' "0x$(json "$1" .pong | cut -c19-34)"; }

case_nethernet_listed() {
  CASE="NetherNet console on the home network"
  local found direct data
  found=$(nethernet_discover "$NS_CONSOLE1" --timeout 5000)
  direct=$(discover "$NS_PC" --target "$SERVER_IP")
  data=$(tail -n 1 <<<"$found" | jq -c .server_data 2>/dev/null || echo "not json: $found")
  check "a broadcast Request is answered by unicast from $PC_LAN:7551" \
    [ "$(json "$found" .from)" = "$PC_LAN:7551" ]
  check "ServerData version 7, every byte read" \
    [ "$(json "$found" '"\(.server_data.version) \(.server_data.unread_bytes)"')" = "7 0" ]
  check "it names the server of /v1/join: \"$NETHERNET_NAME\"" \
    [ "$(json "$found" .server_data.server_name)" = "$NETHERNET_NAME" ]
  check "with its version, protocol and level: 1.26.51, 2193, \"tesk level\"" \
    [ "$(json "$found" '"\(.server_data.game_version) \(.server_data.protocol) \(.server_data.level_name)"')" = \
      "1.26.51 2193 tesk level" ]
  check "and its players: 3 of 12, creative" \
    [ "$(json "$found" '"\(.server_data.players)/\(.server_data.max_players) \(.server_data.game_type)"')" = "3/12 1" ]
  check "LAN signalling (connection type 4), self-signed auth only" \
    [ "$(json "$found" '"\(.server_data.connection_type) \(.server_data.accepts_online_auth) \(.server_data.accepts_self_signed_auth)"')" = \
      "4 false true" ]
  check "one id on both transports: the sender id is the RakNet pong's server GUID" \
    [ "$(json "$found" .sender_id)" = "$(pong_guid "$direct")" ]
  check "the nonce is that id in 16 hex digits" \
    [ "$(json "$found" .server_data.nonce)" = "$(printf '%016x' "$(json "$found" .sender_id)")" ]
  check "the search shows in the log at debug" \
    wait_for_line "$NETHERNET_LOG" "tesk_discovery: NetherNet search from $CONSOLE1_IP:[0-9]+ \(network id 4242\)$" 2
  note "Response from $(json "$found" .from), sender id $(json "$found" .sender_id)"
  note "ServerData $(json "$found" .hex)"
  note "decoded: $data"
}

case_nethernet_strangers() {
  CASE="NetherNet search from outside the local network"
  local outside inside
  outside=$(nethernet_discover "$NS_SERVER" --target "$PC_WAN" --timeout 2500)
  check "a Request from $SERVER_IP (the internet) gets no answer" [ "$(json "$outside" .timeout)" = true ]
  check "it is dropped (debug line)" wait_for_line "$NETHERNET_LOG" \
    "tesk_discovery: discovery datagram from $SERVER_IP:[0-9]+ dropped: not on the local network" 2
  inside=$(nethernet_discover "$NS_SERVER" --target "$PC_WAN" --bind "$SERVER_WAN" --timeout 5000)
  check "the same Request from $SERVER_WAN (not private, but the pc's own subnet) is answered" \
    [ "$(json "$inside" .from)" = "$PC_WAN:7551" ]
}

case_nethernet_round_trips() {
  CASE="NetherNet discovery round trip"
  local nethernet raknet
  nethernet=$(nethernet_discover "$NS_CONSOLE1" --count 20 --timeout 5000)
  raknet=$(discover "$NS_CONSOLE1" --count 20)
  check "20 of 20 NetherNet Requests answered" [ "$(json "$nethernet" .replies)" = 20 ]
  check "20 of 20 RakNet pings answered" [ "$(json "$raknet" .replies)" = 20 ]
  figure "NetherNet discovery round trip: $(round_trips "$nethernet") (answered by the pc);" \
    "RakNet pong: $(round_trips "$raknet") through the pc"
}

case_nethernet_port_taken() {
  CASE="port 7551 taken"
  echo "== port 7551 already taken on the pc"
  local holder relay log=$WORK/relay-7551-taken.log ping
  local line="could not bind 0.0.0.0:7551: binding discovery socket on 0.0.0.0:7551 — is another beacon (or phantom) already running?"
  start NETHERNET_SERVER_PID "$NS_SERVER" "$WORK/server-7551.log" node bedrock_server.js
  wait_for_line "$WORK/server-7551.log" '^listening' 30 || true
  start holder "$NS_PC" "$WORK/holder-7551.log" socat -u UDP4-RECV:7551 OPEN:/dev/null
  wait_for_udp "$NS_PC" 7551 5 || true
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the bind-failure line" wait_for_text "$log" "tesk_headless: $line" 5
  check "the RakNet relay runs: \"beacon listening on 0.0.0.0:19132\"" wait_until_listening "$log"
  ping=$(discover "$NS_CONSOLE1" --timeout 3000)
  check "and answers a console's ping from $PC_LAN:19132" [ "$(json "$ping" .from)" = "$PC_LAN:19132" ]
  check "tesk-headless is still running" alive "$relay"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$holder"
  stop "$NETHERNET_SERVER_PID"
}
