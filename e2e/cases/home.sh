# A home network is not a lab: the pc's address changes while a console plays, the console side
# of the pc's network drops for a few seconds while the server sends, and tesk starts before the
# network does (as a service at boot can).

HOME_PORT=19140             # the game server's stand-in (udp_pace.js --echo) in the server namespace
PC_WAN_NEW=198.18.0.5       # the pc's address after the change, on a second /30 of the server's link
SERVER_WAN_NEW=198.18.0.6

home_cases() {
  case_home_address_change
  case_home_lan_outage
  case_home_late_network
  name_moves_case
  paused_process_case
}

# home_echo_start LOG [udp_pace.js options]: the game server's stand-in; its PID in HOME_ECHO_PID.
home_echo_start() {
  local log=$1
  shift
  start HOME_ECHO_PID "$NS_SERVER" "$log" node udp_pace.js --echo "$HOME_PORT" "$@"
  wait_for_line "$log" '^ready' 10 || true
}

# home_relay_start VAR LOG: tesk-headless relaying to the stand-in.
home_relay_start() {
  start_relay "$1" "$2" "$RELEASE_BUILD" "$SERVER_IP:$HOME_PORT"
  wait_until_listening "$2" || true
}

# home_pace NS SECONDS: a console's stream through the pc; its JSON result goes to HOME_PACE_OUT.
home_pace_start() {
  start HOME_PACE_PID "$1" "$WORK/home-pace.json" node udp_pace.js --host "$PC_LAN" --port 19132 \
    --interval 50 --seconds "$2"
}

# The pc's address on the server's side changes while a console plays (a DHCP renewal, another
# Wi-Fi): the session carries on from a fresh socket within a few seconds, and the server sees
# the new source.
case_home_address_change() {
  CASE="the pc's address changes while a console plays"
  echo "== the pc's address on the server's side changes while a console plays"
  local relay log=$WORK/relay-home-address.log echo_log=$WORK/echo-home-address.log result
  in_ns "$NS_SERVER" ip addr add "$SERVER_WAN_NEW/30" dev wan0
  in_ns "$NS_SERVER" ip route change 198.18.0.4/30 dev wan0 src "$SERVER_IP"
  home_echo_start "$echo_log"
  home_relay_start relay "$log"
  home_pace_start "$NS_CONSOLE1" 8
  sleep 2
  # The old address goes (and the routes over it), the new one comes a second later.
  in_ns "$NS_PC" ip addr del "$PC_WAN/30" dev wan0
  sleep 1
  in_ns "$NS_PC" ip addr add "$PC_WAN_NEW/30" dev wan0
  in_ns "$NS_PC" ip route add "$SERVER_IP/32" via "$SERVER_WAN_NEW"
  wait_status "$HOME_PACE_PID" 15
  result=$(cat "$WORK/home-pace.json")
  figure "address change: longest time without the server's answers $(json "$result" .longest_gap_ms) ms" \
    "($(json "$result" .received) of $(json "$result" .sent) answered)"
  check "the console plays on within 3 s of the new address" \
    [ "$(json "$result" .longest_gap_ms)" -lt 3000 ]
  check "and is still answered at the end" [ "$(json "$result" .received_last_second)" -ge 10 ]
  check "the server sees the new source" grep -qE "^source $PC_WAN_NEW:[0-9]+$" "$echo_log"
  check "the session's socket was re-opened" \
    grep -qE "tesk_router: session $CONSOLE1_IP:[0-9]+ -> .*re-opened from $PC_WAN_NEW:" "$log"
  check "one session for the console throughout" \
    [ "$(count_lines "$log" "tesk_router: new session $CONSOLE1_IP:")" = 1 ]
  check "no session closed" absent "$log" "session closed $CONSOLE1_IP:"
  check "the failed sends fill no log: at most 2 lines in 1 s" \
    [ "$(count_lines "$log" "tesk_router: forwarding .* from $CONSOLE1_IP:")" -le 2 ]
  check "and say why" grep -qE "tesk_router: forwarding .*: Network is unreachable" "$log"
  stop "$relay"
  stop "$HOME_ECHO_PID"
  # The box as it was.
  in_ns "$NS_PC" ip addr del "$PC_WAN_NEW/30" dev wan0
  in_ns "$NS_PC" ip addr add "$PC_WAN/30" dev wan0
  in_ns "$NS_PC" ip route replace "$SERVER_IP/32" via "$SERVER_WAN"
  in_ns "$NS_PC" ip route replace "$OUTSIDE_IP/32" via "$SERVER_WAN"
  in_ns "$NS_SERVER" ip addr del "$SERVER_WAN_NEW/30" dev wan0
}

# The pc's LAN link is down for 5 s while the server keeps sending: the datagrams for the console
# are dropped, its session stays, and the server sees the same source before and after.
case_home_lan_outage() {
  CASE="the console side of the pc is down for 5 s"
  echo "== the pc's LAN link down for 5 s while the server sends"
  local relay log=$WORK/relay-home-outage.log echo_log=$WORK/echo-home-outage.log result
  home_echo_start "$echo_log" --tick 20
  home_relay_start relay "$log"
  home_pace_start "$NS_CONSOLE1" 10
  sleep 2
  in_ns "$NS_PC" ip link set br0 down
  sleep 5
  in_ns "$NS_PC" ip link set br0 up
  wait_status "$HOME_PACE_PID" 15
  result=$(cat "$WORK/home-pace.json")
  figure "LAN outage of 5 s: longest time without the server's datagrams $(json "$result" .longest_gap_ms) ms"
  check "the console is answered again after the outage" [ "$(json "$result" .received_last_second)" -ge 10 ]
  check "the server saw one source (the same session) throughout" \
    [ "$(grep -c '^source ' "$echo_log")" = 1 ]
  check "one session for the console" [ "$(count_lines "$log" "tesk_router: new session $CONSOLE1_IP:")" = 1 ]
  check "no session closed" absent "$log" "session closed $CONSOLE1_IP:"
  check "the dropped datagrams fill no log: at most 2 lines in 5 s" \
    [ "$(count_lines "$log" "tesk_router: send to console $CONSOLE1_IP:")" -le 2 ]
  check "and say why" grep -qE "tesk_router: send to console $CONSOLE1_IP:[0-9]+: Network is unreachable" "$log"
  stop "$relay"
  stop "$HOME_ECHO_PID"
}

# home_links DOWN|UP: the pc's LAN and WAN links without their addresses (only loopback), or as
# the box has them.
home_links() {
  if [[ $1 == DOWN ]]; then
    in_ns "$NS_PC" ip addr flush dev br0
    in_ns "$NS_PC" ip addr flush dev wan0
    in_ns "$NS_PC" ip link set br0 down
    in_ns "$NS_PC" ip link set wan0 down
  else
    in_ns "$NS_PC" ip link set br0 up
    in_ns "$NS_PC" ip link set wan0 up
    in_ns "$NS_PC" ip addr add "$PC_LAN/24" dev br0
    in_ns "$NS_PC" ip addr add "$PC_WAN/30" dev wan0
    in_ns "$NS_PC" ip route replace "$SERVER_IP/32" via "$SERVER_WAN"
    in_ns "$NS_PC" ip route replace "$OUTSIDE_IP/32" via "$SERVER_WAN"
  fi
}

# tesk starts while only loopback is up; the links come up afterwards. The server answers RakNet
# and NetherNet on its own UDP 7551 and has no HTTP signalling: both ways are found.
case_home_late_network() {
  CASE="the network comes up after tesk"
  echo "== tesk started before the network (only loopback up)"
  local relay log=$WORK/relay-home-late.log raknet host_log=$WORK/host-home-late.log host up_at
  start raknet "$NS_SERVER" "$WORK/server-home-late.log" node bedrock_server.js
  start host "$NS_SERVER" "$host_log" node nethernet_host.js --lan-port --network-id 777
  wait_for_line "$WORK/server-home-late.log" '^listening' 30 || true
  wait_for_line "$host_log" '^ready' 20 || true
  home_links DOWN
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the LAN-port socket's first failure shows at info" \
    wait_for_line "$log" " INFO tesk_discovery: no LAN port probe yet: .*Network is unreachable" 10
  sleep 3
  home_links UP
  up_at=$SECONDS
  check "NetherNet is found over the server's LAN port" \
    wait_for_text "$log" "tesk_headless: NetherNet joins go over the server's LAN port $SERVER_IP:7551" 20
  figure "late network: NetherNet LAN-port way found $((SECONDS - up_at)) s after the links came up"
  check "the LAN-port socket opened on a later try" grep -qE "tesk_discovery: LAN port probe socket open after [0-9]+ failed tries" "$log"
  check "the Transport row says both" \
    wait_for_line "$log" "tesk_headless: server speaks RakNet and NetherNet$" 15
  check "RakNet too: \"server reachable\"" wait_for_line "$log" "tesk_headless: server reachable" 15
  check "the LAN-port failures did not repeat at info" \
    [ "$(count_lines "$log" " INFO tesk_discovery: no LAN port probe yet")" = 1 ]
  stop "$relay"
  stop "$host"
  stop "$raknet"
}

# The server's name moving to another address, and the process stopped and resumed (a paused VM,
# a suspended PC whose clock keeps running).


HOME_NAME=mc.home.test
SERVER_IP2=203.0.113.20 # where the server moves

# set_home_name ADDRESS: the pc's hosts file says HOME_NAME is at ADDRESS. Written in place: the
# relay's namespace sees this file through a bind mount made when it started, and getaddrinfo
# reads it on each lookup.
set_home_name() { echo "$1 $HOME_NAME" >"/etc/netns/${NS_PC}/hosts"; }

# tesk-headless started with a host name; the name then moves to a second address, and the server
# with it: the probe recovers, the Activity list says so, and a console joins at the new address.
name_moves_case() {
  local log=$WORK/relay-name-moves.log first_log=$WORK/server-first.log
  local second_log=$WORK/server-second.log relay first second joined moved_at found_at reachable_at
  CASE="the server's name moves"
  echo "== the server's name moves to another address while tesk runs"
  in_ns "$NS_SERVER" ip addr add "$SERVER_IP2/32" dev lo
  in_ns "$NS_PC" ip route add "$SERVER_IP2/32" via "$SERVER_WAN"
  set_home_name "$SERVER_IP" # before the relay starts: the bind mount is made then

  start first "$NS_SERVER" "$first_log" node bedrock_server.js --host "$SERVER_IP" --name "home world"
  if ! wait_for_line "$first_log" '^listening' 30; then
    fail "the Bedrock server starts at $SERVER_IP"
    return
  fi
  start_relay relay "$log" "$RELEASE_BUILD" "$HOME_NAME:19132"
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$log"
  check "the monitor finds the server at the name's first address" \
    wait_for_text "$log" "tesk_headless: server reachable (1.26.45)" 8

  # The move: the server stops at the first address and starts at the second, the name follows.
  stop "$first"
  start second "$NS_SERVER" "$second_log" node bedrock_server.js --host "$SERVER_IP2" \
    --name "home world"
  if ! wait_for_line "$second_log" '^listening' 30; then
    fail "the Bedrock server starts at $SERVER_IP2"
    return
  fi
  set_home_name "$SERVER_IP2"
  moved_at=$(date +%s.%N)
  check "the monitor notices: \"server unreachable: probe recv\"" \
    wait_for_text "$log" "tesk_headless: server unreachable" 10
  check "the Activity list says \"server $HOME_NAME moved from $SERVER_IP to $SERVER_IP2\"" \
    wait_for_text "$log" "tesk_headless: server $HOME_NAME moved from $SERVER_IP to $SERVER_IP2" 40
  check "the probe recovers at the new address" \
    wait_for_count "$log" "tesk_headless: server reachable \(1\.26\.45\)" 2 10
  found_at=$(log_time "$log" "moved from $SERVER_IP to $SERVER_IP2")
  reachable_at=$(grep -E "tesk_headless: server reachable" "$log" | sed -n 2p | awk '{print $1}')
  [[ -n "$reachable_at" ]] && reachable_at=$(date -d "$reachable_at" +%s.%N)
  if [[ -n "$found_at" && -n "$reachable_at" ]]; then
    figure "name moved: followed after $(awk -v a="$moved_at" -v b="$found_at" 'BEGIN { printf "%.1f", b - a }') s, reachable again after $(awk -v a="$moved_at" -v b="$reachable_at" 'BEGIN { printf "%.1f", b - a }') s"
  fi
  check "a failed lookup was not needed: no \"could not look up\" line" \
    absent "$log" "could not look up"

  joined=$(ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --username mover || true)
  check "a console joins through the pc at the new address and spawns" \
    [ "$(json "$joined" '.spawn_ms | type')" = number ]
  check "its chat lines come back (3 of 3)" [ "$(json "$joined" .echoes)" = 3 ]
  check "the server at the new address saw the player join" grep -q "^join mover$" "$second_log"

  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$second"
  rm -f "/etc/netns/${NS_PC}/hosts"
  in_ns "$NS_PC" ip route del "$SERVER_IP2/32" via "$SERVER_WAN" 2>/dev/null || true
  in_ns "$NS_SERVER" ip addr del "$SERVER_IP2/32" dev lo 2>/dev/null || true
}

# probes_seen: the probes (UDP to the server's game port) the server host has received so far.
probes_seen() {
  in_ns "$NS_SERVER" nft -j list counter inet tesk_home probes |
    jq -r '.nftables[] | select(.counter) | .counter.packets'
}

# tesk-headless stopped with SIGSTOP for 16 s (three probe periods and more) and resumed: the
# probe goes on from the next tick after the pause, not with every missed tick at once.
paused_process_case() {
  local log=$WORK/relay-paused.log server_log=$WORK/server-paused.log relay server before after
  local pause=16
  CASE="a stopped and resumed process"
  echo "== tesk-headless stopped for $pause s and resumed"
  in_ns "$NS_SERVER" nft -f - <<NFT
table inet tesk_home {
  counter probes {}
  chain input {
    type filter hook input priority 0; policy accept;
    ip saddr $PC_WAN udp dport 19132 counter name probes
  }
}
NFT
  start server "$NS_SERVER" "$server_log" node bedrock_server.js --host "$SERVER_IP"
  if ! wait_for_line "$server_log" '^listening' 30; then
    fail "the Bedrock server starts"
    return
  fi
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the monitor finds the server" \
    wait_for_text "$log" "tesk_headless: server reachable (1.26.45)" 8
  sleep 1
  kill -STOP "$relay"
  sleep "$pause"
  before=$(probes_seen)
  kill -CONT "$relay"
  sleep 1
  after=$(probes_seen)
  figure "probes in the first second after a $pause s pause: $((after - before))"
  check "at most 2 probes reach the server in the first second after resuming ($((after - before)))" \
    [ "$((after - before))" -le 2 ]
  check "and at least the one that was due" [ "$((after - before))" -ge 1 ]
  sleep 5.5
  check "then one every 5 s again (1 or 2 in the next 5.5 s: $(( $(probes_seen) - after )))" \
    between 1 "$(( $(probes_seen) - after ))" 2
  check "the server stays reachable: no \"server unreachable\" line" absent "$log" "server unreachable"

  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$server"
  in_ns "$NS_SERVER" nft delete table inet tesk_home 2>/dev/null || true
}
