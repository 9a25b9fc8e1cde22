# NetherNet consoles join the remote server through the pc (sourced by e2e/run.sh): a console's
# LAN signalling on UDP 7551 goes to the server's HTTP signalling (or to the server's own LAN
# port), the answer comes back with one candidate on the pc, and the WebRTC datagrams go through
# the pc's relay. The console (console namespaces) cannot reach the server except through the pc.

# What tesk-headless says, after "tesk_headless: ". "@" stands for the console's address. Kept in
# one place, as the wording may still move.
JOIN_SAYS_JOINING='console @ joining over NetherNet'
JOIN_SAYS_JOINED='console @ joined over NetherNet'
JOIN_SAYS_REFUSED_37='console @ refused by the server: identity not allowed (37)'
JOIN_SAYS_REFUSED_500='console @ refused by the server: HTTP 500 (18)'
JOIN_SAYS_FAILED='console @ could not join over NetherNet: ' # then "<reason> (<code>)"
JOIN_SAYS_OVER_HTTP="NetherNet joins go over HTTP to $SERVER_IP:19132"
JOIN_SAYS_OVER_LAN="NetherNet joins go over the server's LAN port $SERVER_IP:7551"
JOIN_SAYS_PRIVATE_ONLY="has only private addresses: relaying to the server.s own address ${SERVER_IP//./\\.}:" # a log line (regex)
# tesk-headless settings the case would use when the program has them (empty: that check is skipped):
JOIN_IDLE_SETTING=''  # VAR=seconds that shortens the relay's idle period, e.g. TESK_IDLE_SECONDS=3
JOIN_IDLE_WAIT=0      # seconds to wait for the idle period with that setting
JOIN_CA_SETTING=''    # VAR that names a CA file to trust for HTTPS, e.g. TESK_CA_FILE

JOIN_HOST_ID=777 # the host stand-in's network id
# The host answers from the server's public address (the server namespace's routes say so), and
# names it in its answers, as a server on the internet does.
JOIN_HOST_PUBLIC=(--candidate-address "$SERVER_IP")
# A console on Google's libwebrtc (the stack retail consoles are built on), signalling as the game
# does on the LAN: its offer as libwebrtc creates it (no candidates), every candidate trickled after.
JOIN_LIBWEBRTC=(--webrtc wrtc --candidates trickle)

nethernet_join_cases() {
  CASE="NetherNet join"
  echo "== NetherNet join: a console on the newer transport plays on the remote server through the pc"
  JOIN_RELAY_LOG=$WORK/relay-join.log
  local raknet_log=$WORK/join-raknet-server.log
  start JOIN_RAKNET_PID "$NS_SERVER" "$raknet_log" node bedrock_server.js
  join_host_start --http 19132 "${JOIN_HOST_PUBLIC[@]}"
  if ! wait_for_line "$raknet_log" '^listening' 30 || [[ -z "$JOIN_HOST_PID" ]]; then
    fail "the Bedrock server and the NetherNet host start"
    return
  fi
  start_relay JOIN_RELAY_PID "$JOIN_RELAY_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132" $JOIN_IDLE_SETTING
  check "the relay listens on 0.0.0.0:19132" wait_until_listening "$JOIN_RELAY_LOG"
  check "\"server speaks RakNet and NetherNet\"" \
    wait_for_line "$JOIN_RELAY_LOG" "tesk_headless: server speaks RakNet and NetherNet$" 15
  check "\"$JOIN_SAYS_OVER_HTTP\"" wait_for_text "$JOIN_RELAY_LOG" "tesk_headless: $JOIN_SAYS_OVER_HTTP" 15
  JOIN_BASE_SOCKETS=$(relay_sockets)

  case_join_main_path
  case_join_retail
  case_join_candidate_orders
  case_join_two_consoles
  case_join_with_raknet
  case_join_garbage
  case_join_outsider
  case_join_libwebrtc # leaves the host on libwebrtc: the next case starts another
  case_join_private_only
  case_join_faults
  case_join_flood
  case_join_idle

  CASE="NetherNet join"
  check "the relay ran until the end" alive "$JOIN_RELAY_PID"
  kill -TERM "$JOIN_RELAY_PID"
  wait_status "$JOIN_RELAY_PID"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$JOIN_HOST_PID"
  stop "$JOIN_RAKNET_PID"

  case_join_lan_port
  case_join_lan_port retail
  case_join_https
}

# join_host_start [nethernet_host.js options]: (re)starts the host stand-in in the server namespace,
# logging to a file of its own (JOIN_HOST_CURRENT); JOIN_HOST_PID is empty when it did not get ready.
JOIN_HOST_STARTS=0
join_host_start() {
  [[ -n "${JOIN_HOST_PID:-}" ]] && stop "$JOIN_HOST_PID"
  JOIN_HOST_STARTS=$((JOIN_HOST_STARTS + 1))
  JOIN_HOST_CURRENT=$WORK/join-host-$JOIN_HOST_STARTS.log
  echo "# nethernet_host.js $*" >"$JOIN_HOST_CURRENT"
  start JOIN_HOST_PID "$NS_SERVER" "$JOIN_HOST_CURRENT" node nethernet_host.js --network-id "$JOIN_HOST_ID" "$@"
  wait_for_line "$JOIN_HOST_CURRENT" '^ready' 20 || JOIN_HOST_PID=""
}

starts_with() { [[ "$1" == "$2"* ]]; }

# join_console NS [nethernet_console.js options]: one join; prints its JSON line.
join_console() {
  local ns=$1
  shift
  ip netns exec "$ns" node nethernet_console.js "$@" 2>/dev/null || true
}

# said MARK TEXT [ADDRESS]: lines of the relay's log after line MARK that end in
# "tesk_headless: TEXT" (with "@" in TEXT replaced by ADDRESS).
said() {
  local text=${2//@/${3:-}}
  tail -n "+$(($1 + 1))" "$JOIN_RELAY_LOG" | grep -cF -- "tesk_headless: $text" || true
}
log_mark() { wc -l <"$JOIN_RELAY_LOG"; }

# host_says WHAT FIELD: a field of the host's latest "WHAT ..." line (offer, answer).
host_says() { awk -v what="$1" -v field="$2" '$1 == what { value = $field } END { print value }' "$JOIN_HOST_CURRENT"; }

# relay_sockets: UDP sockets tesk-headless has open in the pc namespace.
relay_sockets() { in_ns "$NS_PC" ss -Huanp | grep -c '"tesk-headless"' || true; }
# relay_socket_ports: their local addresses and ports, sorted, one a line.
relay_socket_ports() { in_ns "$NS_PC" ss -Huanp | awk '/"tesk-headless"/ { print $4 }' | sort; }

# Counters of every UDP datagram a console sends other than to port 7551, per destination.
count_start() {
  in_ns "$1" nft -f - <<'EOF'
table ip tesk_join_count {
  set sent {
    type ipv4_addr . inet_service
    flags dynamic
    counter
  }
  chain output {
    type filter hook output priority 0; policy accept;
    meta l4proto udp udp dport != 7551 update @sent { ip daddr . udp dport }
  }
}
EOF
}
# count_read NS: "address:port packets" per destination; then the table is removed.
count_read() {
  in_ns "$1" nft -j list set ip tesk_join_count sent |
    jq -r '.nftables[] | .set? // empty | .elem[]? | "\(.elem.val.concat[0]):\(.elem.val.concat[1]) \(.elem.counter.packets)"'
  in_ns "$1" nft delete table ip tesk_join_count
}

# joined_through_pc JSON COUNTS WHO: the checks every successful join passes.
joined_through_pc() {
  local result=$1 counts=$2 who=$3 relay
  check "$who: connected, both data channels open" \
    [ "$(json "$result" '"\(.connected) \(.channels_open)"')" = "true true" ]
  check "$who: 1 B, 1,000 B and 200 KB echoed intact (and 100 B on the unreliable channel)" \
    [ "$(json "$result" '[.echoes[]] | all')" = true ]
  relay=$(json "$result" '.answer_candidates | if length == 1 then .[0] else "\(length) candidates" end')
  check "$who: the answer names one candidate, on the pc: $relay" starts_with "$relay" "$PC_LAN:"
  check "$who: no CANDIDATEADD names anything but the pc's relay port" \
    [ "$(tail -n 1 <<<"$result" | jq -r --arg r "$relay" '[.candidate_adds[]? | select(. != $r)] | length')" = 0 ]
  if [[ -n "$counts" ]]; then
    local through others
    through=$(awk -v r="$relay" '$1 == r { print $2 }' <<<"$counts")
    others=$(awk -v r="$relay" '$1 != r' <<<"$counts" | paste -sd' ')
    check "$who: its UDP went to $relay (${through:-0} datagrams)" [ "${through:-0}" -gt 0 ]
    check "$who: and nowhere else but port 7551${others:+ (also: $others)}" [ -z "$others" ]
  fi
}

case_join_main_path() {
  CASE="NetherNet join over HTTP"
  local mark result counts
  mark=$(log_mark)
  count_start "$NS_CONSOLE1"
  result=$(join_console "$NS_CONSOLE1")
  counts=$(count_read "$NS_CONSOLE1")
  joined_through_pc "$result" "$counts" "console $CONSOLE1_IP"
  JOIN_TESK_ID=$(json "$result" .host_id)
  check "the offer's fingerprint lines reach the host byte for byte" \
    [ "$(json "$result" .offer_key_sha256)" = "$(host_says offer 3)" ]
  check "the answer's fingerprint and a=identity lines reach the console byte for byte" \
    [ "$(json "$result" .answer_key_sha256)" = "$(host_says answer 3)" ]
  check "the answer carries the host's a=identity" starts_with "$(json "$result" .answer_identity_line)" a=identity:
  check "the host's remote is the pc's wan address" grep -qE "^connection from $PC_WAN:[0-9]+$" "$JOIN_HOST_CURRENT"
  check "one \"${JOIN_SAYS_JOINING//@/$CONSOLE1_IP}\"" [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$CONSOLE1_IP")" = 1 ]
  check "one \"${JOIN_SAYS_JOINED//@/$CONSOLE1_IP}\"" [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = 1 ]
  check "the log never shows the identity's value" \
    bash -c '[ -n "$1" ] && ! grep -qF -- "$1" "$2"' - "$(json "$result" '.answer_identity_line // ""' | cut -c12-80)" \
    "$JOIN_RELAY_LOG"
  if [[ "$(json "$result" .connected)" == true ]]; then
    figure "NetherNet join through the pc: offer to answer $(json "$result" '.offer_to_answer_ms * 10 | round / 10') ms," \
      "round trip p50 $(json "$result" '.rtt_p50_ms * 100 | round / 100') ms (answer $(json "$result" .answer_bytes) bytes)"
  fi
  note "relay candidate $(json "$result" '.answer_candidates[0]'), console's remote $(json "$result" .remote), tesk's network id $JOIN_TESK_ID"
}

# A console that signals as retail ones do (flag 1 on everything, each signal in a Reliable packet
# re-sent every 0.5 s until acknowledged) and one that sends plain Messages, at once.
case_join_retail() {
  CASE="NetherNet join: a console that signals as retail ones do"
  local retail=$WORK/join-retail.json plain=$WORK/join-plain.json counts a b mark result
  mark=$(log_mark)
  count_start "$NS_CONSOLE1"
  join_console "$NS_CONSOLE1" --signalling retail --rounds 20 >"$retail" &
  a=$!
  join_console "$NS_CONSOLE2" --rounds 20 >"$plain" &
  b=$!
  wait "$a" "$b" || true
  counts=$(count_read "$NS_CONSOLE1")
  result=$(cat "$retail")
  joined_through_pc "$result" "$counts" "retail console $CONSOLE1_IP"
  joined_through_pc "$(cat "$plain")" "" "plain-Message console $CONSOLE2_IP beside it"
  check "every Reliable it sent was acknowledged ($(json "$result" '"\(.retail.acks_received) of \(.retail.reliable_sent)"'))" \
    [ "$(json "$result" '.retail.reliable_sent > 0 and .retail.acks_received == .retail.reliable_sent')" = true ]
  check "the pc answered in Reliable packets ($(json "$result" .retail.reliable_received)), no plain Message" \
    [ "$(json "$result" '.retail.reliable_received > 0 and .retail.plain_received == 0')" = true ]
  check "everything the pc sent it carried the reliable flag 1" [ "$(json "$result" .retail.flag_zero_received)" = 0 ]
  check "one joined line for each" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE2_IP")" = "1 1" ]
  note "retail console: $(json "$result" '.retail | tostring')"
}

case_join_candidate_orders() {
  CASE="NetherNet join: candidates and offer in either order"
  local order result mark
  for order in after none; do
    mark=$(log_mark)
    result=$(join_console "$NS_CONSOLE1" --candidates "$order" --rounds 5)
    check "CANDIDATEADDs $order the offer: joined, echoes intact" \
      [ "$(json "$result" '"\(.connected) \([.echoes[]] | all)"')" = "true true" ]
    check "  one joining and one joined line" \
      [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = "1 1" ]
  done
}

case_join_two_consoles() {
  CASE="NetherNet join: two consoles at once"
  local one=$WORK/join-two-1.json two=$WORK/join-two-2.json a b mark
  mark=$(log_mark)
  join_console "$NS_CONSOLE1" --rounds 20 >"$one" &
  a=$!
  join_console "$NS_CONSOLE2" --rounds 20 >"$two" &
  b=$!
  wait "$a" "$b" || true
  joined_through_pc "$(cat "$one")" "" "console $CONSOLE1_IP"
  joined_through_pc "$(cat "$two")" "" "console $CONSOLE2_IP"
  check "each has a relay port of its own" \
    [ "$(json "$(cat "$one")" '.answer_candidates[0]')" != "$(json "$(cat "$two")" '.answer_candidates[0]')" ]
  check "one joined line for each" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE2_IP")" = "1 1" ]
}

case_join_with_raknet() {
  CASE="NetherNet and RakNet consoles at once"
  local raknet=$WORK/join-raknet.json nethernet=$WORK/join-nethernet.json r n
  ip netns exec "$NS_CONSOLE1" node join.js --host "$PC_LAN" --lines 5 --hold 3000 >"$raknet" 2>/dev/null &
  r=$!
  sleep 0.5
  join_console "$NS_CONSOLE2" --rounds 50 >"$nethernet" &
  n=$!
  wait "$n" || true
  wait "$r" || true
  check "the RakNet console spawned and got its 5 chat echoes" [ "$(json "$(cat "$raknet")" .echoes)" = 5 ]
  check "the NetherNet console joined and its echoes came back" \
    [ "$(json "$(cat "$nethernet")" '"\(.connected) \([.echoes[]] | all)"')" = "true true" ]
}

# Joins on libwebrtc beside the werift ones: a libwebrtc console to the werift host; then the host on
# libwebrtc too (its answer waits for its candidates, as HTTP has no trickle), with a libwebrtc and
# a werift console at once.
case_join_libwebrtc() {
  CASE="NetherNet join with libwebrtc over HTTP"
  local result counts mark one=$WORK/join-wrtc-1.json two=$WORK/join-wrtc-2.json a b
  mark=$(log_mark)
  count_start "$NS_CONSOLE1"
  result=$(join_console "$NS_CONSOLE1" "${JOIN_LIBWEBRTC[@]}" --rounds 20)
  counts=$(count_read "$NS_CONSOLE1")
  joined_through_pc "$result" "$counts" "libwebrtc console $CONSOLE1_IP"
  check "its offer had no candidate ($(json "$result" .offer_candidates)); it reached the host with the trickled ones: $(host_says offer 5)" \
    bash -c '[ "$1" = 0 ] && [[ ",$2," == *",$3:"* ]]' - "$(json "$result" .offer_candidates)" \
    "$(host_says offer 5)" "$CONSOLE1_IP"
  check "the fingerprint lines pass byte for byte both ways" \
    [ "$(json "$result" .offer_key_sha256) $(json "$result" .answer_key_sha256)" = \
      "$(host_says offer 3) $(host_says answer 3)" ]
  check "one joining and one joined line" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = "1 1" ]

  # The libwebrtc console signals as retail consoles do (Reliable packets, flag 1), the werift one
  # with plain Messages: both kinds of console, on both stacks, join at once.
  CASE="NetherNet join over HTTP to a host on libwebrtc"
  join_host_start --http 19132 "${JOIN_HOST_PUBLIC[@]}" --webrtc wrtc
  if [[ -z "$JOIN_HOST_PID" ]]; then
    fail "the host starts on libwebrtc"
  else
    mark=$(log_mark)
    join_console "$NS_CONSOLE1" "${JOIN_LIBWEBRTC[@]}" --signalling retail --rounds 20 >"$one" &
    a=$!
    join_console "$NS_CONSOLE2" --rounds 20 >"$two" &
    b=$!
    wait "$a" "$b" || true
    result=$(cat "$one")
    joined_through_pc "$result" "" "libwebrtc console $CONSOLE1_IP, signalling as retail ones do"
    check "every Reliable it sent was acknowledged and the pc answered it in Reliables only" \
      [ "$(json "$result" '.retail.reliable_sent > 0 and .retail.acks_received == .retail.reliable_sent and .retail.reliable_received > 0 and .retail.plain_received == 0')" = true ]
    joined_through_pc "$(cat "$two")" "" "werift console $CONSOLE2_IP"
    check "both answers named only the host's candidates on $SERVER_IP" \
      [ "$(count_lines "$JOIN_HOST_CURRENT" "^answer .* candidates (${SERVER_IP//./\\.}:[0-9]+,?)+ after ")" = 2 ]
    check "one joined line for each" \
      [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE2_IP")" = "1 1" ]
  fi
}

case_join_garbage() {
  CASE="NetherNet join: garbage on 7551"
  local result mark offers
  mark=$(log_mark)
  offers=$(count_lines "$JOIN_HOST_CURRENT" '^offer ')
  result=$(ip netns exec "$NS_CONSOLE1" node nethernet_garbage.js --target "$PC_LAN" --host-id "$JOIN_TESK_ID" || true)
  check "random bytes and forged checksums: no answer ($(json "$result" .sent) sent)" [ "$(json "$result" .replies)" = 0 ]
  check "  no join started" [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$CONSOLE1_IP")" = 0 ]
  check "  nothing reached the host" [ "$(count_lines "$JOIN_HOST_CURRENT" '^offer ')" = "$offers" ]
  check "  the relay still runs" alive "$JOIN_RELAY_PID"
}

case_join_outsider() {
  CASE="NetherNet join from outside the local network"
  local result mark offers
  mark=$(log_mark)
  offers=$(count_lines "$JOIN_HOST_CURRENT" '^offer ')
  result=$(join_console "$NS_SERVER" --bind "$SERVER_IP" --target "$PC_WAN" --timeout 5000)
  check "a Request from $SERVER_IP to the pc's wan side gets no Response" [ "$(json "$result" .host_id)" = null ]
  result=$(join_console "$NS_SERVER" --bind "$SERVER_IP" --host-id "$JOIN_TESK_ID" \
    --signal-to "$PC_WAN:7551" --response-timeout 4000 --timeout 8000)
  check "its CONNECTREQUEST, sent all the same, gets silence (the console's own timeout: 14)" \
    [ "$(json "$result" '"\(.error) \(.error_from)"')" = "14 local" ]
  check "  no join started, nothing reached the host" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$SERVER_IP") $(count_lines "$JOIN_HOST_CURRENT" '^offer ')" = "0 $offers" ]
}

case_join_private_only() {
  CASE="NetherNet join: the answer names only private addresses"
  local result mark
  join_host_start --http 19132 --private-only
  mark=$(log_mark)
  result=$(join_console "$NS_CONSOLE1" --rounds 5)
  check "the host's answer named $(host_says answer 5)" grep -qE '^answer .* candidates 10\.' "$JOIN_HOST_CURRENT"
  joined_through_pc "$result" "" "console $CONSOLE1_IP"
  check "the log says the server's own address was used" \
    bash -c "tail -n +$((mark + 1)) '$JOIN_RELAY_LOG' | grep -qiE -- '$JOIN_SAYS_PRIVATE_ONLY'"
  check "the host's remote is the pc's wan address" grep -qE "^connection from $PC_WAN:[0-9]+$" "$JOIN_HOST_CURRENT"
}

# The fault table: host mode | console options | expected "error error_from" | expected line | its code
JOIN_FAULTS=(
  "--reply 500||18 host|$JOIN_SAYS_REFUSED_500|"
  "--reply 37||37 host|$JOIN_SAYS_REFUSED_37|"
  "--reply never|--response-timeout 45000 --timeout 50000|14 host|$JOIN_SAYS_FAILED|14"
  "down||24 host|$JOIN_SAYS_FAILED|24"
)

JOIN_FAULT_ADDRESSES=31 # the rows' console addresses: 192.168.50.31 and up

case_join_faults() {
  CASE="NetherNet join faults"
  local row mode console_options expected line code result mark lines before new address index=0
  before=$(relay_socket_ports)
  # Each row joins from an address of its own on console 1: tesk folds a console's lines beyond
  # the first four in 10 s into a count, and the rows come quicker than that.
  for row in "${JOIN_FAULTS[@]}"; do
    address=$LAN_PREFIX.$((JOIN_FAULT_ADDRESSES + index++))
    in_ns "$NS_CONSOLE1" ip addr add "$address/24" dev eth0
    IFS='|' read -r mode console_options expected line code <<<"$row"
    if [[ $mode == down ]]; then
      stop "$JOIN_HOST_PID"
      JOIN_HOST_PID=""
    else
      # shellcheck disable=SC2086
      join_host_start --http 19132 "${JOIN_HOST_PUBLIC[@]}" $mode
    fi
    mark=$(log_mark)
    # shellcheck disable=SC2086
    result=$(join_console "$NS_CONSOLE1" --bind "$address" $console_options)
    check "server ${mode#--reply }: CONNECTERROR from the pc: $expected" \
      [ "$(json "$result" '"\(.error) \(.error_from)"')" = "$expected" ]
    check "  one joining line" [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$address")" = 1 ]
    lines=$(said "$mark" "$line" "$address")
    if [[ -n $code ]]; then
      lines=$(tail -n "+$((mark + 1))" "$JOIN_RELAY_LOG" | grep -F -- "tesk_headless: ${line//@/$address}" |
        grep -cE " \($code\)$" || true)
    fi
    check "  one \"${line//@/$address}${code:+… ($code)}\"" [ "$lines" = 1 ]
    check "  and no joined line" [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$address")" = 0 ]
    tail -n "+$((mark + 1))" "$JOIN_RELAY_LOG" | grep -F "tesk_headless: console $address" | sed 's/^/      /' || true
    in_ns "$NS_CONSOLE1" ip addr del "$address/24" dev eth0
  done
  sleep 1
  new=$(comm -13 <(echo "$before") <(relay_socket_ports) | paste -sd' ')
  check "the failed joins left no UDP socket open${new:+ (new: $new)}" [ -z "$new" ]
  join_host_start --http 19132 "${JOIN_HOST_PUBLIC[@]}" # mark: where the last row began
  check "with the server back, tesk takes joins over HTTP again" join_way_ready "$mark" "$JOIN_SAYS_OVER_HTTP"
}

# One LAN device floods the pc's 7551 with orphan CANDIDATEADDs and offers (each on a new
# connection), while a console joins beside it.
case_join_flood() {
  CASE="NetherNet join beside a flood of offers"
  local mark before offers flood result sockets orphans=100 sent=200
  mark=$(log_mark)
  before=$(relay_sockets)
  offers=$(count_lines "$JOIN_HOST_CURRENT" '^offer ')
  ip netns exec "$NS_CONSOLE2" node nethernet_offer_flood.js --target "$PC_LAN" \
    --orphans "$orphans" --offers "$sent" >"$WORK/join-flood.json" 2>/dev/null &
  flood=$!
  sleep 0.3
  result=$(join_console "$NS_CONSOLE1" --rounds 5)
  sockets=$(relay_sockets)
  wait "$flood" || true
  local report
  report=$(cat "$WORK/join-flood.json")
  joined_through_pc "$result" "" "console $CONSOLE1_IP, while $CONSOLE2_IP floods"
  check "the flooder sent $orphans orphan candidates and $sent offers ($(json "$report" .send_ms) ms)" \
    [ "$(json "$report" '"\(.orphans) \(.offers)"')" = "$orphans $sent" ]
  check "every offer answered: $(json "$report" .responses) answers, refusals $(json "$report" '.errors | tostring')" \
    [ "$(json "$report" '.responses + ([.errors[]] | add // 0)')" = "$sent" ]
  check "  all but 10 at most refused for room, with 16 ($(json "$report" '.errors["16"] // 0'))" \
    [ "$(json "$report" '.errors["16"] // 0')" -ge $((sent - 10)) ]
  check "  at most 10 of its offers reached the host ($(($(count_lines "$JOIN_HOST_CURRENT" '^offer ') - offers - 1)))" \
    [ "$(($(count_lines "$JOIN_HOST_CURRENT" '^offer ') - offers - 1))" -le 10 ]
  check "  at most 18 sockets more on the pc ($((sockets - before)): one relay per carried offer)" \
    [ "$((sockets - before))" -le 18 ]
  check "  one refusal line about $CONSOLE2_IP ($(said "$mark" "console @ could not join" "$CONSOLE2_IP"))" \
    [ "$(said "$mark" "console @ could not join" "$CONSOLE2_IP")" = 1 ]
  check "  the relay still runs" alive "$JOIN_RELAY_PID"
}

case_join_idle() {
  CASE="NetherNet join: after the idle period"
  if [[ -z "$JOIN_IDLE_SETTING" ]]; then
    note "skipped: tesk-headless has no setting that shortens the idle period"
    return
  fi
  sleep "$JOIN_IDLE_WAIT"
  check "no relay socket left but the listeners' ($(relay_sockets) now, $JOIN_BASE_SOCKETS at start)" \
    [ "$(relay_sockets)" = "$JOIN_BASE_SOCKETS" ]
}

# case_join_lan_port [retail]: retail: the host signals as retail hosts do (Reliable packets and
# Acks), and so does the console.
case_join_lan_port() {
  local retail=${1:-}
  CASE="NetherNet join over the server's LAN port${retail:+, retail signalling}"
  echo "== NetherNet join over the server's own LAN port (no HTTP signalling)${retail:+, retail signalling}"
  local relay result counts mark
  JOIN_RELAY_LOG=$WORK/relay-join-lan${retail:+-retail}.log
  join_host_start --lan-port "${JOIN_HOST_PUBLIC[@]}" ${retail:+--signalling retail}
  if [[ -z "$JOIN_HOST_PID" ]]; then
    fail "the host starts on its LAN port"
    return
  fi
  start_relay relay "$JOIN_RELAY_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132"
  check "\"$JOIN_SAYS_OVER_LAN\"" wait_for_text "$JOIN_RELAY_LOG" "tesk_headless: $JOIN_SAYS_OVER_LAN" 20
  mark=$(log_mark)
  count_start "$NS_CONSOLE1"
  result=$(join_console "$NS_CONSOLE1" ${retail:+--signalling retail})
  counts=$(count_read "$NS_CONSOLE1")
  joined_through_pc "$result" "$counts" "console $CONSOLE1_IP"
  if [[ -n $retail ]]; then
    check "the host's Reliables were acknowledged by the pc ($(count_lines "$JOIN_HOST_CURRENT" '^retail ack ') Acks)" \
      [ "$(count_lines "$JOIN_HOST_CURRENT" '^retail ack ')" -gt 0 ]
    check "the console's Reliables were acknowledged ($(json "$result" '"\(.retail.acks_received) of \(.retail.reliable_sent)"'))" \
      [ "$(json "$result" '.retail.reliable_sent > 0 and .retail.acks_received == .retail.reliable_sent')" = true ]
    note "host: $(count_lines "$JOIN_HOST_CURRENT" '^retail reliable ') Reliables from the pc taken; console: $(json "$result" '.retail | tostring')"
  fi
  check "the fingerprint lines pass byte for byte both ways" \
    [ "$(json "$result" .offer_key_sha256) $(json "$result" .answer_key_sha256)" = \
      "$(host_says offer 3) $(host_says answer 3)" ]
  check "the host's remote is the pc's wan address" grep -qE "^connection from $PC_WAN:[0-9]+$" "$JOIN_HOST_CURRENT"
  check "one joining and one joined line" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINING" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = "1 1" ]
  case_join_lan_port_libwebrtc "$retail"
  kill -TERM "$relay"
  wait_status "$relay"
  check "SIGTERM ends it with exit status 0" [ "$STATUS" = 0 ]
  stop "$JOIN_HOST_PID"
}

# case_join_lan_port_libwebrtc [retail]: libwebrtc over the LAN port: a libwebrtc console to the
# werift host; then the host on libwebrtc (signalling as before: retail or plain), which answers
# before it gathers and sends its candidates after the answer (the order retail hosts used too),
# with a libwebrtc and a werift console at once.
case_join_lan_port_libwebrtc() {
  local retail=${1:-}
  CASE="NetherNet join with libwebrtc over the server's LAN port${retail:+, retail signalling}"
  local result mark one=$WORK/join-lan-wrtc-1.json two=$WORK/join-lan-wrtc-2.json a b
  mark=$(log_mark)
  result=$(join_console "$NS_CONSOLE1" "${JOIN_LIBWEBRTC[@]}" --rounds 20)
  joined_through_pc "$result" "" "libwebrtc console $CONSOLE1_IP"
  check "the fingerprint lines pass byte for byte both ways" \
    [ "$(json "$result" .offer_key_sha256) $(json "$result" .answer_key_sha256)" = \
      "$(host_says offer 3) $(host_says answer 3)" ]
  check "one joined line" [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = 1 ]

  CASE="NetherNet join over the LAN port of a host on libwebrtc${retail:+, retail signalling}"
  mark=$(log_mark)
  join_host_start --lan-port "${JOIN_HOST_PUBLIC[@]}" --webrtc wrtc ${retail:+--signalling retail}
  sleep 1 # a probe of the port sent while the host restarted goes unanswered: joins stop a while
  if [[ -z "$JOIN_HOST_PID" ]] || ! join_way_ready "$mark" "$JOIN_SAYS_OVER_LAN"; then
    fail "the host starts on libwebrtc and tesk takes joins over its LAN port"
    return
  fi
  mark=$(log_mark)
  join_console "$NS_CONSOLE1" "${JOIN_LIBWEBRTC[@]}" --rounds 20 >"$one" &
  a=$!
  join_console "$NS_CONSOLE2" --rounds 20 >"$two" &
  b=$!
  wait "$a" "$b" || true
  joined_through_pc "$(cat "$one")" "" "libwebrtc console $CONSOLE1_IP"
  joined_through_pc "$(cat "$two")" "" "werift console $CONSOLE2_IP"
  check "the host's answers had no candidates (they followed as CANDIDATEADDs)" \
    [ "$(count_lines "$JOIN_HOST_CURRENT" '^answer .* candidates - after ')" = 2 ]
  check "one joined line for each" \
    [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP") $(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE2_IP")" = "1 1" ]
}

# join_way_ready MARK TEXT: tesk takes joins the way TEXT says: of the lines after MARK saying that
# joins stopped or TEXT, the last one is TEXT, or none came in the first 6 s (a check round is 5 s);
# waits at most 20 s.
join_way_ready() {
  local started=$SECONDS last
  while ((SECONDS <= started + 20)); do
    last=$(tail -n "+$(($1 + 1))" "$JOIN_RELAY_LOG" |
      grep -F -e "tesk_headless: NetherNet joins stopped" -e "tesk_headless: $2" | tail -n 1)
    [[ $last == *"tesk_headless: $2"* ]] && return 0
    [[ -z $last ]] && ((SECONDS >= started + 6)) && return 0
    sleep 0.2
  done
  return 1
}

case_join_https() {
  CASE="NetherNet join over HTTPS"
  echo "== NetherNet join over HTTPS"
  if [[ -z "$JOIN_CA_SETTING" ]]; then
    note "skipped: tesk-headless takes no CA file to trust the host's self-signed certificate"
    return
  fi
  local relay result mark cert=$WORK/join-cert.pem key=$WORK/join-key.pem
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$SERVER_IP" \
    -addext "subjectAltName=IP:$SERVER_IP" -keyout "$key" -out "$cert" 2>/dev/null
  JOIN_RELAY_LOG=$WORK/relay-join-https.log
  join_host_start --https 19132 --cert "$cert" --key "$key" "${JOIN_HOST_PUBLIC[@]}"
  start_relay relay "$JOIN_RELAY_LOG" "$RELEASE_BUILD" "$SERVER_IP:19132" "$JOIN_CA_SETTING=$cert"
  check "\"NetherNet joins go over HTTPS\"" wait_for_text "$JOIN_RELAY_LOG" "tesk_headless: NetherNet joins go over HTTPS" 20
  mark=$(log_mark)
  result=$(join_console "$NS_CONSOLE1" --rounds 5)
  joined_through_pc "$result" "" "console $CONSOLE1_IP"
  check "the answer's key lines reach the console byte for byte" \
    [ "$(json "$result" .answer_key_sha256)" = "$(host_says answer 3)" ]
  check "one joined line" [ "$(said "$mark" "$JOIN_SAYS_JOINED" "$CONSOLE1_IP")" = 1 ]
  stop "$relay"
  stop "$JOIN_HOST_PID"
}
