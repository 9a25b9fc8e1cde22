# Why a console does not see the game (sourced by e2e/run.sh): with the hints' wait shortened to a
# few seconds, the headless relay says that no console searched, names each console of the home
# network the first time it searches (RakNet or NetherNet), never one of another network, and says
# that consoles search without joining.

HINT_WAIT=6 # seconds, through TESK_TEST_HINT_WAIT

diagnosis_cases() {
  CASE="diagnosis"
  echo "== diagnosis: searches from consoles and hints"
  local log=$WORK/relay-diagnosis.log server_log=$WORK/server-diagnosis.log relay guest outside
  start SERVER_PID "$NS_SERVER" "$server_log" node bedrock_server.js
  if ! wait_for_line "$server_log" '^listening' 30; then
    fail "the Bedrock server starts"
    return
  fi
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132" TESK_TEST_HINT_WAIT=$HINT_WAIT
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$log"
  check "the monitor finds the server" wait_for_line "$log" "tesk_headless: server reachable" 8

  # A console on a guest network behind another router, and a host on the internet.
  # (Its own router, the server's namespace here, may answer it; the pc never hears it.)
  guest=$(discover "$NS_GUEST" --timeout 1500)
  check "a console on another network gets no answer from the pc" \
    [ "$(json "$guest" .from)" != "$PC_LAN:19132" ]
  check "the relay never hears it" absent "$log" "$GUEST_IP"
  outside=$(discover "$NS_SERVER" --target "$PC_WAN" --bind "$OUTSIDE_IP" --timeout 1500)
  check "a ping from the internet gets no answer" [ "$(json "$outside" .timeout)" = true ]
  check "its drop shows at debug level only, as a count" \
    wait_for_line "$log" "tesk_router: dropped 1 datagram\(s\) from $OUTSIDE_IP:[0-9]+: not on the local network" 2

  check "no search for $HINT_WAIT s: the hint names the checks in order" \
    wait_for_text "$log" "tesk_headless: Hint: the server answers, but no console has searched for games since tesk started. Check, in order:" $((HINT_WAIT + 5))
  check "first the console's network, with this PC's LAN address" \
    wait_for_text "$log" "tesk_headless:   1. The console is on the same network as this PC ($PC_LAN), not on a guest Wi-Fi, another router or an isolated access point." 2
  check "then the firewall" \
    wait_for_text "$log" "tesk_headless:   2. No firewall on this PC blocks UDP port 19132." 2
  check "and, only as a count, what came from outside" \
    wait_for_text "$log" "tesk_headless:   tesk ignored 1 datagram from devices outside this PC's networks." 2
  check "the console of another network never shows up" absent "$log" "console $GUEST_IP is searching"
  check "nor the host on the internet" absent "$log" "console $OUTSIDE_IP is searching"

  discover "$NS_CONSOLE1" >/dev/null
  check "a console's broadcast ping: \"console $CONSOLE1_IP is searching for games\"" \
    wait_for_text "$log" "tesk_headless: console $CONSOLE1_IP is searching for games" 3
  discover "$NS_CONSOLE1" >/dev/null
  # A console on the newer transport: a NetherNet discovery Request (the server speaks RakNet
  # only, so nothing answers it, but it is a search all the same).
  nethernet_discover "$NS_CONSOLE2" --timeout 1500 >/dev/null
  check "a console's NetherNet search gets its line too" \
    wait_for_text "$log" "tesk_headless: console $CONSOLE2_IP is searching for games" 3
  sleep 1.5
  check "each console's line comes once" \
    [ "$(count_lines "$log" "is searching for games")" = 2 ]
  check "searches without a join for $HINT_WAIT s: the other hint" \
    wait_for_text "$log" "tesk_headless: Hint: consoles search for games, but none has started to join through tesk. Check, in order:" $((HINT_WAIT + 5))
  check "it names the server's version first" \
    wait_for_text "$log" "tesk_headless:   1. The console's Minecraft version is the server's (1.26.45); update the older one." 2
  check "each hint comes once" [ "$(count_lines "$log" "tesk_headless: Hint: ")" = 2 ]
  check "the console of another network still never shows up" \
    absent "$log" "console $GUEST_IP is searching"

  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$SERVER_PID"
}
