# 50 simulated consoles, each with its own source port, send bounded bursts at a fixed rate through
# the relay to an echo server; every datagram and every echo is accounted for.

LOAD_CONSOLES=50
LOAD_SIZE=256        # bytes per datagram
LOAD_SECONDS=2       # length of one burst
LOAD_RATE=20         # datagrams per second per console that must go through without loss (a game
                     # sends 20 to 60 a second), robust to a busy machine
LOAD_STEPS="50 100 200 400 800 1600" # higher rates per console, measured until the first loss
ECHO_PORT=19133
# The consoles' source addresses on the home network: console1's own and 19 more that its namespace
# takes for the load. Every burst opens 50 new sessions, and the eight bursts of one load case stay
# within the relay's idle period, so 20 addresses keep each at 20 sessions, inside the relay's cap of
# 32 per address; a real console uses a handful of ports of its own address.
LOAD_SOURCES=$CONSOLE1_IP$(printf ",$LAN_PREFIX.%d" $(seq 111 129))

# add_load_sources: console1's namespace holds the extra source addresses.
add_load_sources() {
  local address
  for address in ${LOAD_SOURCES//,/ }; do
    [[ "$address" == "$CONSOLE1_IP" ]] ||
      ip netns exec "$NS_CONSOLE1" ip addr replace "$address/24" dev eth0
  done
}

start_echo_server() {
  start ECHO_PID "$NS_SERVER" "$WORK/echo.log" "$RELEASE_BUILD/e2e/tesk-e2e-udp-echo" "$ECHO_PORT"
  wait_for_udp "$NS_SERVER" "$ECHO_PORT" 5
}

# load_burst RATE [NS HOST PORT]: one bounded burst, by default from the console namespace
# through the relay; prints the generator's JSON.
load_burst() {
  local rate=$1 ns=${2:-$NS_CONSOLE1} host=${3:-$PC_LAN} port=${4:-19132} sources=()
  [[ "$ns" == "$NS_CONSOLE1" ]] && sources=("$LOAD_SOURCES")
  ip netns exec "$ns" "$RELEASE_BUILD/e2e/tesk-e2e-udp-load" "$host" "$port" \
    "$LOAD_CONSOLES" "$rate" $((rate * LOAD_SECONDS)) "$LOAD_SIZE" "${sources[@]}" || true
}

# receive_buffer_drops: datagrams each namespace dropped for a full socket receive buffer.
receive_buffer_drops() {
  local ns
  for ns in "$NS_CONSOLE1" "$NS_PC" "$NS_SERVER"; do
    printf '%s=%s ' "${ns#"$NS_PREFIX"}" "$(ip netns exec "$ns" awk \
      '/^Udp:/ { if (!n++) { for (i = 1; i <= NF; i++) col[$i] = i } else print $col["RcvbufErrors"] }' \
      /proc/net/snmp)"
  done
}

# highest_zero_loss NS HOST PORT: the highest per-console rate of the steps without loss.
highest_zero_loss() {
  local best=0 rate burst
  for rate in $LOAD_RATE $LOAD_STEPS; do
    burst=$(load_burst "$rate" "$@")
    note "$burst"
    [[ "$(json "$burst" .lost)" == 0 ]] || break
    best=$rate
  done
  note "receive buffer drops so far: $(receive_buffer_drops)"
  HIGHEST=$best
}

# load_case LABEL BUILD [VAR=value...]: the flood and the load through tesk-headless of BUILD.
load_case() {
  local label=$1 build=$2
  shift 2
  CASE="load ($label)"
  echo "== load through tesk-headless ($label build)"
  local relay log=$WORK/relay-load-$label.log flood burst best
  start_relay relay "$log" "$build" "$SERVER_IP:$ECHO_PORT" "$@"
  if ! wait_until_listening "$log"; then
    fail "tesk-headless starts"
    stop "$relay"
    return
  fi
  # Junk at a pace the echo path can carry (5 datagrams a millisecond), so that every one must return.
  flood=$(ip netns exec "$NS_CONSOLE1" node flood.js --target "$PC_LAN" --count 1000 --burst 5 --echo 1 || true)
  note "junk: $flood"
  check "1000 junk and empty datagrams are relayed, each echoed back once and unchanged" \
    [ "$(json "$flood" .missing)/$(json "$flood" .unexpected)/$(json "$flood" .wrong_sender)" = 0/0/0 ]
  check "empty datagrams among them (100)" [ "$(json "$flood" .empty_echoed)" = 100 ]
  burst=$(load_burst "$LOAD_RATE")
  note "$burst"
  check "$LOAD_CONSOLES consoles × $LOAD_RATE/s for ${LOAD_SECONDS} s: every datagram echoed, once, unchanged" \
    [ "$(json "$burst" '"\(.lost)/\(.duplicated)/\(.altered)"')" = 0/0/0 ]
  check "$LOAD_CONSOLES consoles get $LOAD_CONSOLES sessions of their own" \
    [ "$(count_lines "$log" "new session (${LOAD_SOURCES//,/|}):")" -ge $((LOAD_CONSOLES + 1)) ]
  if [[ "$label" == release ]]; then
    note "measuring: the same bursts at rising rates, through the relay, then direct from the pc"
    highest_zero_loss
    best=$HIGHEST
    highest_zero_loss "$NS_PC" "$SERVER_IP" "$ECHO_PORT"
    figure "highest zero-loss rate with $LOAD_CONSOLES consoles: $((best * LOAD_CONSOLES)) datagrams/s" \
      "through the relay, $((HIGHEST * LOAD_CONSOLES))/s direct (per console: steps $LOAD_RATE $LOAD_STEPS/s;" \
      "${LOAD_SIZE} B; ${LOAD_SECONDS} s bursts; load average $(cut -d' ' -f1 /proc/loadavg))"
  fi
  check "the relay is still running" alive "$relay"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
}

# sanitizer_reports PREFIX: the report files the sanitizers wrote (none when clean).
sanitizer_reports() { compgen -G "$1*" || true; }

load_cases() {
  add_load_sources
  echo "== echo server at $SERVER_IP:$ECHO_PORT"
  if ! start_echo_server; then
    CASE="load"
    fail "the echo server starts"
    return
  fi
  load_case release "$RELEASE_BUILD"

  local reports
  if [[ -x "$(headless_binary "$DEBUG_BUILD")" ]]; then
    load_case asan+ubsan "$DEBUG_BUILD" \
      "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$WORK/asan" \
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$WORK/ubsan"
    reports=$(sanitizer_reports "$WORK/asan"; sanitizer_reports "$WORK/ubsan")
    check "AddressSanitizer + UndefinedBehaviorSanitizer: no reports" [ -z "$reports" ]
    figure "ASan+UBSan: ${reports:-no reports}"
  else
    CASE="load (asan+ubsan)"
    fail "tesk-headless of the ASan+UBSan build exists in $DEBUG_BUILD"
  fi
  if [[ -x "$(headless_binary "$TSAN_BUILD")" ]]; then
    load_case tsan "$TSAN_BUILD" "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$WORK/tsan"
    reports=$(sanitizer_reports "$WORK/tsan")
    check "ThreadSanitizer: no reports" [ -z "$reports" ]
    figure "TSan: ${reports:-no reports}"
  else
    CASE="load (tsan)"
    fail "tesk-headless of the ThreadSanitizer build exists in $TSAN_BUILD"
  fi
  stop "$ECHO_PID"
}
