# A lossy home network for the end-to-end cases (sourced by e2e/run.sh): nftables at each end of
# every link drops each UDP datagram that leaves by it with LOSS_PERCENT, and on a console's link
# delivers LOSS_DUP_PERCENT of them twice, each way. That is every datagram a console or the server
# sends or receives, on the LAN and on the uplink (this kernel has no netem; the netdev egress hook,
# numgen and dup work in namespaces). Each IP packet is dropped on its own: a datagram sent in
# fragments is lost with any of them. Each drop and each copy goes to nflog with the link's name
# (and every first fragment, to name the later ones by); tcpdump records them per namespace, and
# loss_events names every datagram (the discovery packets decrypted: which signal, of which console).
#
#   loss_on PERCENT [DUP_PERCENT]   the network turns lossy (replacing an earlier setting)
#   loss_off                        clean again; the records stay in WORK/loss
#   loss_events [FROM [TO]]         the recorded drops and copies between two times (epoch seconds):
#                                   JSON lines, see peers/loss_log.js
#   loss_counts                     per link: UDP datagrams that left, dropped, delivered twice

LOSS_PERCENT=${TESK_E2E_LOSS:-5}
LOSS_DUP_PERCENT=${TESK_E2E_DUP:-2}
LOSS_NFLOG_GROUP=7
LOSS_COPY_MARK=0x7e55 # a copy carries it: the egress hook sees the copy again, and lets it pass
LOSS_PIDS=()

# The links, by the end that sends: namespace, device, name, whether copies are made there.
loss_links() {
  echo "$NS_CONSOLE1 eth0 console1>pc dup"
  echo "$NS_CONSOLE2 eth0 console2>pc dup"
  echo "$NS_PC ${NS_PREFIX}l1 pc>console1 dup"
  echo "$NS_PC ${NS_PREFIX}l2 pc>console2 dup"
  echo "$NS_PC wan0 pc>server -"
  echo "$NS_SERVER wan0 server>pc -"
}

# loss_rules NS PERCENT DUP_PERCENT: the table of the namespace's links.
loss_rules() {
  local ns=$1 percent=$2 dup=$3 link_ns device name copies chain=0
  echo "table netdev tesk_loss {"
  while read -r link_ns device name copies; do
    [[ $link_ns == "$ns" ]] || continue
    chain=$((chain + 1))
    echo "  chain link$chain {"
    echo "    type filter hook egress device \"$device\" priority 0; policy accept;"
    echo "    meta mark $LOSS_COPY_MARK return"
    echo "    ip protocol udp counter comment \"$name sent\""
    echo "    ip protocol udp ip frag-off & 0x3fff == 0x2000 log group $LOSS_NFLOG_GROUP prefix \"$name first\""
    echo "    ip protocol udp numgen random mod 100 < $percent counter log group $LOSS_NFLOG_GROUP prefix \"$name drop\" drop comment \"$name dropped\""
    if [[ $copies == dup ]]; then
      echo "    ip protocol udp numgen random mod 100 < $dup counter log group $LOSS_NFLOG_GROUP prefix \"$name dup\" meta mark set $LOSS_COPY_MARK dup to \"$device\" comment \"$name twice\""
    fi
    echo "  }"
  done < <(loss_links)
  echo "}"
}

loss_namespaces() { loss_links | awk '{ print $1 }' | sort -u; }

loss_on() {
  local percent=$1 dup=${2:-$LOSS_DUP_PERCENT} ns recorder
  mkdir -p "$WORK/loss"
  loss_off
  for ns in $(loss_namespaces); do
    if ! loss_recording "$ns"; then
      start recorder "$ns" "$WORK/loss/$ns.tcpdump.log" \
        tcpdump -Z root -i "nflog:$LOSS_NFLOG_GROUP" -U -w "$WORK/loss/$ns.$(date +%s%N).pcap"
      LOSS_PIDS+=("$ns:$recorder")
    fi
  done
  sleep 0.5 # tcpdump binds the nflog group before the first drop
  for ns in $(loss_namespaces); do
    loss_rules "$ns" "$percent" "$dup" | in_ns "$ns" nft -f -
  done
}

# loss_recording NS: tcpdump runs in the namespace.
loss_recording() {
  local entry
  for entry in "${LOSS_PIDS[@]}"; do
    [[ ${entry%%:*} == "$1" ]] && alive "${entry#*:}" && return 0
  done
  return 1
}

loss_off() {
  local ns
  for ns in $(loss_namespaces); do
    loss_counters "$ns" >>"$WORK/loss/counters" 2>/dev/null || true
    in_ns "$ns" nft delete table netdev tesk_loss 2>/dev/null || true
  done
}

loss_events() {
  node "$E2E/peers/loss_log.js" --from "${1:-0}" --to "${2:-0}" "$WORK"/loss/*.pcap 2>/dev/null || true
}

# loss_counters NS: "link what packets" of each counter in the namespace's table.
loss_counters() {
  in_ns "$1" nft -j list table netdev tesk_loss 2>/dev/null |
    jq -r '.nftables[] | .rule? // empty | select(.comment) | "\(.comment) \(.expr[] | .counter? // empty | .packets)"'
}

# loss_counts: since the first loss_on, per link.
loss_counts() {
  local ns
  {
    cat "$WORK/loss/counters" 2>/dev/null || true
    for ns in $(loss_namespaces); do loss_counters "$ns" || true; done
  } | awk '{ count[$1 " " $2] += $3; links[$1] = 1 }
    END { for (link in links) printf "%s: %d sent, %d dropped, %d delivered twice\n", link,
          count[link " sent"], count[link " dropped"], count[link " twice"] }' | sort
}
