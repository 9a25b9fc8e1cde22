# NetherNet joins on a lossy home network (sourced by e2e/run.sh and e2e/bench/lossy_joins.sh; the
# network of e2e/lib/loss.sh, the peers and helpers of nethernet_join.sh). Consoles that signal as
# retail ones do re-send every signal until it is acknowledged: they join every time, on werift and
# on libwebrtc, over HTTP and over the server's LAN port, one or two at once. A console that sends
# plain Messages has no re-send: where it fails, one of its join's signals was lost on the way,
# and the harness names it. RakNet play through the relay beside them: the game's protocol re-sends.

LOSSY_JOINS=${TESK_E2E_LOSSY_JOINS:-3} # joins per kind of console and way
LOSSY_TIMEOUT_MS=45000                 # a console's whole run, signalling to the last echo
# A console's own timers, as long as a join on such a network may take (ms): the answer, the
# connection after it (ICE and DTLS re-send their own), both data channels after that. Echoes of
# 1 and 1,000 bytes on the reliable channel, 100 on the unreliable one.
LOSSY_CONSOLE=(--response-timeout 15000 --inactivity-timeout 20000 --open-timeout 15000 --echo-sizes "1,1000" --rounds 5)
LOSSY_HOST_ACCEPT_MS=20000 # the host's wait from an offer to its connection
# The host's WebRTC stack: libwebrtc, as a real server's. (werift's DTLS does not send its last
# flight again when the other side repeats its own, so werift on both ends can stall for good.)
LOSSY_HOST_WEBRTC=${TESK_E2E_LOSSY_HOST:-wrtc}
# The kinds of console: name | signalling | WebRTC stack
LOSSY_KINDS=(
  "retail werift|retail|werift"
  "retail libwebrtc|retail|libwebrtc"
  "plain werift|plain|werift"
)

# lossy_kind_options NAME: the nethernet_console.js options of a kind of console.
lossy_kind_options() {
  local row kind signalling stack
  for row in "${LOSSY_KINDS[@]}"; do
    IFS='|' read -r kind signalling stack <<<"$row"
    [[ $kind == "$1" ]] || continue
    echo "--signalling $signalling"
    [[ $stack == libwebrtc ]] && echo "${JOIN_LIBWEBRTC[*]}"
    return 0
  done
  return 1
}

nethernet_join_lossy_cases() {
  echo "== NetherNet joins on a lossy network: $LOSS_PERCENT % of the UDP datagrams dropped on every link," \
    "$LOSS_DUP_PERCENT % delivered twice on the consoles' links"
  CASE="NetherNet join on a lossy network, over HTTP"
  lossy_start http || return
  loss_on "$LOSS_PERCENT"
  lossy_kind_cases "over HTTP"
  lossy_two_at_once "over HTTP"
  lossy_raknet_play
  loss_off
  lossy_stop

  CASE="NetherNet join on a lossy network, over the server's LAN port"
  lossy_start lan-port || return
  loss_on "$LOSS_PERCENT"
  lossy_kind_cases "over the server's LAN port"
  lossy_two_at_once "over the server's LAN port"
  loss_off
  lossy_stop
  figure "lossy network ($LOSS_PERCENT % dropped, $LOSS_DUP_PERCENT % twice):" \
    "$(loss_counts | awk -F'[:,]' '{ sent += $2; dropped += $3; twice += $4 } END { print sent " datagrams, " dropped " dropped, " twice " delivered twice" }' | tr -s ' ')"
}

# lossy_start http|lan-port: the Bedrock server, the host stand-in (over HTTP; or on its LAN port,
# signalling as retail hosts do) and tesk-headless in the pc, once it takes NetherNet joins that way.
lossy_start() {
  local way=$1 raknet_log=$WORK/lossy-raknet-server.log says=$JOIN_SAYS_OVER_HTTP
  JOIN_RELAY_LOG=$WORK/relay-lossy-$way${LOSSY_LOG_TAG:+-$LOSSY_LOG_TAG}.log
  if [[ $way == http ]]; then
    start LOSSY_RAKNET_PID "$NS_SERVER" "$raknet_log" node bedrock_server.js
    join_host_start --http 19132 "${JOIN_HOST_PUBLIC[@]}" --webrtc "$LOSSY_HOST_WEBRTC" \
      --accept-timeout "$LOSSY_HOST_ACCEPT_MS"
    wait_for_line "$raknet_log" '^listening' 30 || JOIN_HOST_PID=""
  else
    LOSSY_RAKNET_PID=""
    join_host_start --lan-port "${JOIN_HOST_PUBLIC[@]}" --signalling retail --webrtc "$LOSSY_HOST_WEBRTC" \
      --accept-timeout "$LOSSY_HOST_ACCEPT_MS"
    says=$JOIN_SAYS_OVER_LAN
  fi
  if [[ -z "$JOIN_HOST_PID" ]]; then
    fail "the server and the NetherNet host start ($way)"
    return 1
  fi
  start_relay LOSSY_RELAY_PID "$JOIN_RELAY_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132"
  if ! wait_for_text "$JOIN_RELAY_LOG" "tesk_headless: $says" 20; then
    fail "tesk-headless says \"$says\""
    return 1
  fi
}

lossy_stop() {
  check "the relay ran until the end" alive "$LOSSY_RELAY_PID"
  stop "$LOSSY_RELAY_PID"
  stop "$JOIN_HOST_PID"
  [[ -z "$LOSSY_RAKNET_PID" ]] || stop "$LOSSY_RAKNET_PID"
}

# lossy_kind_cases WAY: LOSSY_JOINS joins of each kind, one after the other, from console 1.
lossy_kind_cases() {
  local way=$1 row kind
  for row in "${LOSSY_KINDS[@]}"; do
    kind=${row%%|*}
    # shellcheck disable=SC2046
    lossy_tally "$kind console $way" "$LOSSY_JOINS" "$NS_CONSOLE1" $(lossy_kind_options "$kind")
    if [[ $kind == retail* ]]; then
      check "$kind console $way: $LOSSY_JOINED of $LOSSY_JOINS joined" [ "$LOSSY_JOINED" = "$LOSSY_JOINS" ]
    else
      check "$kind console $way: $LOSSY_JOINED of $LOSSY_JOINS joined; every failure lost a signal of its join" \
        [ "$LOSSY_UNEXPLAINED" = 0 ]
    fi
  done
}

# lossy_two_at_once WAY: a retail console on werift and one on libwebrtc join at once, twice.
lossy_two_at_once() {
  local way=$1 round one two a b joined=0
  for round in 1 2; do
    one=$WORK/lossy-join-$((++LOSSY_SERIAL)).json two=$WORK/lossy-join-$((++LOSSY_SERIAL)).json
    lossy_join "$one" "$NS_CONSOLE1" --signalling retail &
    a=$!
    lossy_join "$two" "$NS_CONSOLE2" --signalling retail "${JOIN_LIBWEBRTC[@]}" &
    b=$!
    wait "$a" "$b" || true
    lossy_joined "$one" && joined=$((joined + 1))
    lossy_joined "$two" && joined=$((joined + 1))
    lossy_story "$one" console1
    lossy_story "$two" console2
  done
  check "two retail consoles at once (werift and libwebrtc) $way: $joined of 4 joined" [ "$joined" = 4 ]
}

# RakNet play through the relay on the same network: the game's protocol re-sends what is lost.
# (The stand-in pings once and gives up; the game pings again and again: no ping here.)
lossy_raknet_play() {
  local round result played=0
  for round in 1 2; do
    result=$(ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --lines 5 --timeout 30000 --skip-ping yes 2>/dev/null || true)
    [[ "$(json "$result" .echoes)" == 5 ]] && played=$((played + 1))
    [[ "$(json "$result" .echoes)" == 5 ]] || note "RakNet play $round: $(tail -n 1 <<<"$result")"
  done
  check "a RakNet console spawned and got its 5 chat echoes through the relay: $played of 2" [ "$played" = 2 ]
}

# lossy_join FILE NS [nethernet_console.js options]: one join; its JSON line in FILE, the times
# it started and ended (epoch seconds) in FILE.times.
lossy_join() {
  local file=$1 ns=$2 from
  shift 2
  from=$(date +%s.%N)
  join_console "$ns" --timeout "$LOSSY_TIMEOUT_MS" "${LOSSY_CONSOLE[@]}" "$@" | tail -n 1 >"$file"
  echo "$from $(date +%s.%N)" >"$file.times"
  sleep 1 # joins one after another from one address stay well below tesk's offer rate (10 per 10 s)
}

# lossy_joined FILE: the console connected, both channels open, every echo back intact.
lossy_joined() {
  [[ "$(jq -r '.connected and .channels_open and ([.echoes[]] | all)' "$1" 2>/dev/null)" == true ]]
}

# lossy_signals_lost FILE LINK: how many signals of the join (its own, the pc's to it, or carried
# for it on the uplink) the network dropped; LINK is the console's (console1, console2).
lossy_signals_lost() {
  local times
  read -r -a times <"$1.times"
  loss_events "${times[0]}" "${times[1]}" | jq -s --slurpfile r "$1" --arg link "$2" "$LOSSY_JQ_DEFS"'
    [.[] | select(.action == "drop" and .signal != null and mine)] | length'
}

# lossy_story FILE LINK: for a join that failed, what it got, then each discovery packet of its join
# the network dropped or delivered twice, and a count of the other datagrams lost on its link and
# on the uplink meanwhile.
lossy_story() {
  local file=$1 link=$2 times
  lossy_joined "$file" && return 0
  read -r -a times <"$file.times"
  note "did not join: $link, network id $(jq -r .network_id "$file" 2>/dev/null)," \
    "connection $(jq -r .connection_id "$file" 2>/dev/null): $(jq -c '{connected, channels_open, echoes, error, error_from, exception}' "$file" 2>/dev/null || echo "no result")"
  loss_events "${times[0]}" "${times[1]}" | jq -r -s --slurpfile r "$file" --arg link "$link" "$LOSSY_JQ_DEFS"'
    (.[] | select(mine) | "    \(.action) on \(.link): " +
      (if (.link | startswith($link)) then "its own " elif (.link | endswith($link)) then "the pc'"'"'s, to it: "
       else "carried for it: " end) + .what + (if .part then ", \(.part)" else "" end) +
      (if .signal then " (connection \(.connection_id))" else "" end)),
    ([.[] | select((mine | not) and near)] | group_by("\(.link) \(.action) \(.what) \(.part)") | .[] |
      "    \(.[0].action) on \(.[0].link): \(length) × \(.[0].what)" + (if .[0].part then ", " + .[0].part else "" end))'
}
# mine: a discovery packet of the join ($r[0] its result) on its link ($link) or the uplink.
LOSSY_JQ_DEFS='($r[0] // {}) as $j |
  def near: (.link | startswith($link) or endswith($link) or test("server"));
  def mine: near and .sender != null and (.sender == $j.network_id or .recipient == $j.network_id or
    (.connection_id != null and .connection_id == $j.connection_id));
  '

# lossy_tally LABEL N NS [options]: N joins one after the other; prints "LABEL LOSS %: X of N
# joined" and the story of each failure; LOSSY_JOINED counts the joins, LOSSY_UNEXPLAINED the
# failures that lost no signal of their join.
lossy_tally() {
  local label=$1 count=$2 ns=$3 i file link=console1
  shift 3
  [[ $ns == "$NS_CONSOLE2" ]] && link=console2
  LOSSY_JOINED=0 LOSSY_UNEXPLAINED=0
  for ((i = 1; i <= count; i++)); do
    file=$WORK/lossy-join-$((++LOSSY_SERIAL)).json
    lossy_join "$file" "$ns" "$@"
    if lossy_joined "$file"; then
      LOSSY_JOINED=$((LOSSY_JOINED + 1))
    else
      lossy_story "$file" "$link"
      (($(lossy_signals_lost "$file" "$link") > 0)) || LOSSY_UNEXPLAINED=$((LOSSY_UNEXPLAINED + 1))
    fi
  done
  note "$label at $LOSS_PERCENT % loss: $LOSSY_JOINED of $count joined"
}
LOSSY_SERIAL=0
