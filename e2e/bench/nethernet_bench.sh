#!/usr/bin/env bash
# Benchmark of a NetherNet join through the pc, in the end-to-end tests' home network in a box (its
# own namespaces, prefix TESK_NS_PREFIX, by default tesk-bench-; root): the host stand-in
# (nethernet_host.js --http) in the server namespace, and a console stand-in that joins it
#   direct:       from the pc namespace over the host's HTTP signalling (the host's own answer time),
#   through tesk: from a console namespace over LAN signalling, tesk-headless in the pc carrying it.
# The two take turns. Prints the offer-to-answer time at the console, the host's own answer time
# and the media path's p50 round trip of each (medians over the joins) and the ratios; no thresholds.
#   e2e/bench/nethernet_bench.sh
#   TESK_BENCH_JOINS=5 TESK_BENCH_NN_ROUND_TRIPS=500 e2e/bench/nethernet_bench.sh   (the defaults)
# TESK_E2E_RELEASE names the release build (default build/release; tesk-headless is built in it).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
E2E=$ROOT/e2e
RELEASE_BUILD=$(realpath -m "${TESK_E2E_RELEASE:-$ROOT/build/release}")
JOINS=${TESK_BENCH_JOINS:-5}
ROUND_TRIPS=${TESK_BENCH_NN_ROUND_TRIPS:-500}

if [[ $(id -u) -ne 0 ]]; then
  echo "nethernet bench: network namespaces need root" >&2
  exit 1
fi
for tool in ip node jq; do
  command -v "$tool" >/dev/null || { echo "nethernet bench: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done

export TESK_NS_PREFIX=${TESK_NS_PREFIX:-tesk-bench-} # another prefix keeps a second box apart
source "$E2E/lib/harness.sh"
source "$E2E/lib/topology.sh"
source "$E2E/lib/relay.sh"

"$ROOT/scripts/peers.sh"
[[ -f "$RELEASE_BUILD/CMakeCache.txt" ]] || cmake --preset release -B "$RELEASE_BUILD" >/dev/null
cmake --build "$RELEASE_BUILD" --target tesk-headless -j 2 >/dev/null

WORK=$(mktemp -d /tmp/tesk-bench.XXXXXX)
cleanup() {
  stop_all
  topology_remove
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
topology_remove
topology_create
cd "$E2E/peers"

start HOST "$NS_SERVER" "$WORK/host.log" node nethernet_host.js --http 19132 --candidate-address "$SERVER_IP"
wait_for_line "$WORK/host.log" '^ready' 20 || { echo "nethernet bench: the host did not start" >&2; exit 1; }

# join NS LABEL [console options]: one join; its JSON line goes to WORK/LABEL, and the host's own
# answer time (from the offer's arrival to the answer's departure) to WORK/LABEL-host.
join() {
  local ns=$1 label=$2 answers
  shift 2
  answers=$(count_lines "$WORK/host.log" '^answer ')
  ip netns exec "$ns" node nethernet_console.js --rounds "$ROUND_TRIPS" --timeout 60000 "$@" 2>/dev/null |
    tail -n 1 >>"$WORK/$label" || true
  awk -v skip="$answers" '$1 == "answer" && ++n > skip { print "{\"connected\": true, \"host_ms\": " $(NF - 1) "}" }' \
    "$WORK/host.log" >>"$WORK/$label-host"
}

# median LABEL FIELD: the median of a field over the joins that connected ("-" when none did).
median() {
  jq -s -r --arg f "$2" '[.[] | select(.connected) | .[$f] | select(. != null)] | sort |
    if length == 0 then "-" else .[length / 2 | floor] * 100 | round / 100 end' "$WORK/$1"
}
connected() { jq -s '[.[] | select(.connected)] | length' "$WORK/$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

start_relay RELAY "$WORK/relay.log" "$RELEASE_BUILD" "$SERVER_IP:19132" SPDLOG_LEVEL=info
wait_for_line "$WORK/relay.log" "tesk_headless: NetherNet joins go over HTTP" 20 ||
  { echo "nethernet bench: tesk-headless did not take NetherNet joins" >&2; exit 1; }

echo "== NetherNet join: $JOINS joins each way, taking turns, $ROUND_TRIPS round trips of 16 bytes per join"
touch "$WORK/direct" "$WORK/relayed" "$WORK/direct-host" "$WORK/relayed-host"
for ((i = 0; i < JOINS; i++)); do
  join "$NS_PC" direct --join-url "http://$SERVER_IP:19132"
  join "$NS_CONSOLE1" relayed
done

direct_answer=$(median direct offer_to_answer_ms)
relayed_answer=$(median relayed offer_to_answer_ms)
direct_rtt=$(median direct rtt_p50_ms)
relayed_rtt=$(median relayed rtt_p50_ms)
row() { printf '  %-40s %12s %12s %8s\n' "$@"; }
row "" "direct" "through tesk" "ratio"
row "joins that connected" "$(connected direct)/$JOINS" "$(connected relayed)/$JOINS" ""
row "offer to answer at the console (ms)" "$direct_answer" "$relayed_answer" "$(ratio "$relayed_answer" "$direct_answer")"
row "the host's own answer time (ms)" "$(median direct-host host_ms)" "$(median relayed-host host_ms)" ""
row "round trip p50 (ms)" "$direct_rtt" "$relayed_rtt" "$(ratio "$relayed_rtt" "$direct_rtt")"
echo "  (medians over the joins. direct: the console in the pc namespace posts its offer to the host's"
echo "   HTTP signalling; through tesk: the console on the LAN signals the pc, which posts the offer"
echo "   (at once when it carries candidates, else once the console is quiet) and relays the datagrams)"
