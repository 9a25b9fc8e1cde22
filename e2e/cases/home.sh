# A home network is not a lab (sourced by e2e/run.sh): the server's name moving to another address,
# and the process stopped and resumed (a paused VM, a suspended PC whose clock keeps running).

home_cases() {
  name_moves_case
  paused_process_case
}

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
