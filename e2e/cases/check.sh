# The one-shot check, `tesk-headless --check`, run on the pc of the home network (sourced by
# e2e/run.sh): a server that answers both transports, one that does not answer (refused, then
# silent), a port held by another program, and a server that hides its status; and the Activity
# line a running tesk-headless gives for a hidden server and for a refused ping, once each.

CHECK_LIMIT=15 # seconds a check may take, even when nothing answers
CHECK_JOIN_NAME="tesk e2e check" # the name the /v1/join stand-in gives

# run_check NAME SERVER: runs the check in the pc's namespace into $WORK/check-NAME.txt and sets
# CHECK_OUT (that file), CHECK_STATUS (its exit status) and CHECK_TOOK (whole seconds).
run_check() {
  local name=$1 server=$2 started=$SECONDS
  CHECK_OUT=$WORK/check-$name.txt
  CHECK_STATUS=0
  in_ns "$NS_PC" env NO_COLOR=1 "$(headless_binary "$RELEASE_BUILD")" --check "$server" \
    >"$CHECK_OUT" 2>&1 || CHECK_STATUS=$?
  CHECK_TOOK=$((SECONDS - started))
  sed 's/^/    | /' "$CHECK_OUT"
}

# start_check_servers: the Bedrock server and its /v1/join stand-in.
start_check_servers() {
  start CHECK_SERVER_PID "$NS_SERVER" "$WORK/check-server.log" node bedrock_server.js
  start CHECK_HTTP_PID "$NS_SERVER" "$WORK/check-http.log" env JOIN_ANSWER=json \
    JOIN_NAME="$CHECK_JOIN_NAME" \
    node "$JOIN_HTTP_SERVER" "$SERVER_IP" 19132
  wait_for_line "$WORK/check-server.log" '^listening' 30 &&
    wait_for_line "$WORK/check-http.log" '^ready' 10
}

check_cases() {
  CASE="check"
  echo "== tesk-headless --check: one line per step and a verdict"
  local relay log=$WORK/relay-check.log holder

  if ! start_check_servers; then
    fail "the Bedrock server and the /v1/join stand-in start"
    return
  fi
  run_check answers "$SERVER_IP:19132"
  check "a server that answers both transports: exit status 0" [ "$CHECK_STATUS" = 0 ]
  check "it names the server" grep -qxF "[ok]   Server: $SERVER_IP:19132" "$CHECK_OUT"
  check "RakNet answers with the server's status" \
    grep -qE '^\[ok\]   RakNet: the server answers in [0-9]+ ms: "tesk e2e world", version 1\.26\.45, 0/10 players$' "$CHECK_OUT"
  check "GET /v1/join answers over plain HTTP" \
    grep -qxF "[ok]   NetherNet: GET /v1/join answers 200 over HTTP: \"$CHECK_JOIN_NAME\", version 1.26.51, 3/12 players; NetherNet consoles join through this PC over HTTP" "$CHECK_OUT"
  check "both ports are free" [ "$(count_lines "$CHECK_OUT" '^\[ok\]   UDP (19132|7551): free: ')" = 2 ]
  check "this PC's home-network address" \
    grep -qF "[ok]   This PC: $PC_LAN (br0): a home network" "$CHECK_OUT"
  check "the firewall is not read on Linux" grep -qE '^\[info\] Firewall: not read' "$CHECK_OUT"
  check "the verdict: consoles can list and join" grep -qxF \
    "Verdict: consoles on this network can list and join the server through this PC." "$CHECK_OUT"
  check "it binds nothing afterwards: 19132 and 7551 are free again" \
    bash -c "! ip netns exec '$NS_PC' ss -Hun | grep -qE ':(19132|7551) '"
  figure "check of a server that answers: $CHECK_TOOK s"

  run_check unknown_name "nowhere.invalid:19132"
  check "a name that cannot be looked up: exit status 1" [ "$CHECK_STATUS" = 1 ]
  check "\"the name nowhere.invalid cannot be looked up\"" grep -qF \
    "[fail] Server: nowhere.invalid:19132: the name nowhere.invalid cannot be looked up: check its spelling and this PC's internet connection" "$CHECK_OUT"
  check "the steps that need the server are skipped" \
    [ "$(count_lines "$CHECK_OUT" '^\[skip\] ')" = 2 ]

  # A port held by another program, with a server that speaks RakNet alone.
  stop "$CHECK_HTTP_PID"
  start holder "$NS_PC" "$WORK/check-holder.log" socat -u UDP4-RECV:19132 OPEN:/dev/null
  wait_for_udp "$NS_PC" 19132 5 || true
  run_check held "$SERVER_IP:19132"
  check "19132 held by another program: exit status 1" [ "$CHECK_STATUS" = 1 ]
  check "it names the program that holds it, and what to do" \
    grep -qE "^\[fail\] UDP 19132: taken by socat \(process $holder\) \(.*\): consoles' RakNet searches and games go to that program, not to tesk; stop that program, then start tesk$" "$CHECK_OUT"
  check "the server speaks RakNet alone: a warning on the NetherNet line" \
    grep -qE '^\[warn\] NetherNet: GET /v1/join gets no answer over HTTPS or HTTP' "$CHECK_OUT"
  check "the verdict: consoles cannot" grep -qE '^Verdict: consoles cannot list or join' "$CHECK_OUT"
  stop "$holder"
  stop "$CHECK_SERVER_PID"

  # Nothing answers: the server's machine refuses, then drops everything.
  run_check refused "$SERVER_IP:19132"
  check "nothing listens: exit status 1" [ "$CHECK_STATUS" = 1 ]
  check "\"nothing answers on port 19132\", in a player's words" grep -qF \
    "[fail] RakNet: nothing answers on port 19132 of $SERVER_IP: the server's PC refused the game's ping (wrong port, or the server is not running) (probe recv)" "$CHECK_OUT"
  check "no NetherNet either" grep -qE '^\[fail\] NetherNet: GET /v1/join gets no answer' "$CHECK_OUT"
  in_ns "$NS_SERVER" nft -f - <<'RULES'
table ip tesk_e2e_check {
  chain input {
    type filter hook input priority 0;
    udp dport 19132 drop
    tcp dport 19132 drop
  }
}
RULES
  run_check silent "$SERVER_IP:19132"
  check "a silent server: exit status 1" [ "$CHECK_STATUS" = 1 ]
  check "\"no answer ... within 4 s\"" grep -qF \
    "[fail] RakNet: no answer from $SERVER_IP:19132 within 4 s: the server is down, the address is wrong, or a firewall on the way drops the game's ping (probe timed out)" "$CHECK_OUT"
  check "within $CHECK_LIMIT s although nothing answers ($CHECK_TOOK s)" [ "$CHECK_TOOK" -le "$CHECK_LIMIT" ]
  figure "check of a silent server: $CHECK_TOOK s"
  in_ns "$NS_SERVER" nft delete table ip tesk_e2e_check

  # A running tesk-headless says a refused ping in a player's words, once.
  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the relay: \"nothing answers on port 19132 ...\"" wait_for_text "$log" \
    "tesk_headless: nothing answers on port 19132 of $SERVER_IP: the server's PC refused the game's ping (wrong port, or the server is not running)" 8
  check "beside the error line it keeps (\"probe recv\")" \
    wait_for_text "$log" "last error: probe recv" 2
  sleep 6 # two more probes
  check "once, not per probe" [ "$(count_lines "$log" "tesk_headless: nothing answers on port")" = 1 ]
  kill -TERM "$relay"
  wait_status "$relay"

  hidden_server_case
}

# A server with its LAN visibility off: bare pongs and an empty /v1/join body.
hidden_server_case() {
  echo "== a server that hides its status"
  local relay log=$WORK/relay-hidden.log pong_log=$WORK/check-bare-pong.log
  local hidden="the server answers but hides its status because its LAN visibility is off, so consoles will not list it; its owner can turn enable-lan-visibility on (in server.properties)"
  start CHECK_PONG_PID "$NS_SERVER" "$pong_log" node bare_pong_server.js --host "$SERVER_IP"
  start CHECK_HTTP_PID "$NS_SERVER" "$WORK/check-http-empty.log" env JOIN_ANSWER=empty \
    node "$JOIN_HTTP_SERVER" "$SERVER_IP" 19132
  if ! wait_for_line "$pong_log" '^listening' 10 ||
    ! wait_for_line "$WORK/check-http-empty.log" '^ready' 10; then
    fail "the hidden server starts"
    return
  fi
  run_check hidden "$SERVER_IP:19132"
  check "a hidden server: exit status 1" [ "$CHECK_STATUS" = 1 ]
  check "RakNet: the server answers but hides its status" \
    grep -qxF "[fail] RakNet: $hidden (reply was not a RakNet pong)" "$CHECK_OUT"
  check "NetherNet: an empty body, the same words" \
    grep -qxF "[fail] NetherNet: GET /v1/join answers 200 over HTTP with an empty body: $hidden" "$CHECK_OUT"

  start_relay relay "$log" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "the relay says it in its Activity lines" wait_for_text "$log" "tesk_headless: $hidden" 8
  check "the status stays as it was: unreachable, with the probe's error" \
    wait_for_text "$log" "last error: reply was not a RakNet pong" 2
  check "the transport counts the bare pong as RakNet" \
    wait_for_line "$log" "tesk_headless: server speaks RakNet and NetherNet$" 8
  check "no \"NetherNet only\" note for it" absent "$log" "speaks only NetherNet"
  sleep 6 # two more probes and a join round
  check "the hidden-server line comes once" [ "$(count_lines "$log" "tesk_headless: the server answers but hides")" = 1 ]
  check "no refused or silent words for it" absent "$log" "tesk_headless: (nothing answers|no answer from)"

  run_check beside_tesk "$SERVER_IP:19132"
  check "a check beside the running relay: its ports are held by tesk-headless" \
    grep -qE "^\[ok\]   UDP 19132: held by tesk-headless \(process $relay\): tesk already runs on this PC$" "$CHECK_OUT"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$CHECK_HTTP_PID"
  stop "$CHECK_PONG_PID"
}
