#!/usr/bin/env bash
# NetherNet joins through the pc on a lossy network (e2e/lib/loss.sh), in the end-to-end tests' home
# network in a box (its own namespaces, prefix TESK_NS_PREFIX, by default tesk-bench-; root): for
# each loss, each way the server takes joins (over HTTP; over its own LAN port, signalling as retail
# hosts do) and each kind of console (retail werift, retail libwebrtc, plain werift), N joins one
# after the other from one console. Prints "KIND, WAY, LOSS %: X of N joined" and, for each failed
# join, what it got and which of its datagrams the network dropped or delivered twice; no thresholds.
#   e2e/bench/lossy_joins.sh [LOSS_PERCENT...]            (default: 0 5 10)
#   TESK_BENCH_JOINS=8 (joins per kind, way and loss) TESK_E2E_DUP=2 (percent delivered twice on the
#   consoles' links; never more than the loss, so 0 % loss is a clean network)
# TESK_E2E_RELEASE names the release build (default build/release): tesk-headless is built there,
# or taken as it is from DIR/companion/programs/ when DIR has no CMake cache (an older binary).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
E2E=$ROOT/e2e
RELEASE_BUILD=$(realpath -m "${TESK_E2E_RELEASE:-$ROOT/build/release}")
JOINS=${TESK_BENCH_JOINS:-8}
LOSSES=("$@")
((${#LOSSES[@]})) || LOSSES=(0 5 10)

if [[ $(id -u) -ne 0 ]]; then
  echo "lossy joins: network namespaces need root" >&2
  exit 1
fi
for tool in ip nft node jq tcpdump; do
  command -v "$tool" >/dev/null || { echo "lossy joins: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done

export TESK_NS_PREFIX=${TESK_NS_PREFIX:-tesk-bench-} # another prefix keeps a second box apart
source "$E2E/lib/harness.sh"
source "$E2E/lib/topology.sh"
source "$E2E/lib/loss.sh"
source "$E2E/lib/relay.sh"
source "$E2E/cases/nethernet_join.sh"
source "$E2E/cases/nethernet_join_lossy.sh"

"$ROOT/scripts/peers.sh"
if [[ -f "$RELEASE_BUILD/CMakeCache.txt" || ! -x "$(headless_binary "$RELEASE_BUILD")" ]]; then
  [[ -f "$RELEASE_BUILD/CMakeCache.txt" ]] || cmake --preset release -B "$RELEASE_BUILD" >/dev/null
  cmake --build "$RELEASE_BUILD" --target tesk-headless -j 2 >/dev/null
fi

WORK=$(mktemp -d /tmp/tesk-lossy.XXXXXX)
cleanup() {
  stop_all
  topology_remove
  if [[ -n "${TESK_E2E_KEEP_LOGS:-}" ]]; then echo "logs kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
topology_remove
topology_create
cd "$E2E/peers"

CASE="lossy joins"
echo "== NetherNet joins on a lossy network: $JOINS per kind of console, way and loss; tesk-headless of $RELEASE_BUILD"
summary=()
for loss in "${LOSSES[@]}"; do
  LOSS_PERCENT=$loss
  dup=${TESK_E2E_DUP:-2}
  ((dup <= loss)) || dup=$loss
  for way in http lan-port; do
    echo "-- $loss % dropped, $dup % delivered twice on the consoles' links; the server takes joins over $way"
    for row in "${LOSSY_KINDS[@]}"; do
      kind=${row%%|*}
      # A fresh tesk-headless (and server) per kind: a relay stays open a while after its join, and
      # tesk keeps at most 16 open for one console.
      LOSSY_LOG_TAG="$loss-${kind// /-}"
      lossy_start "$way" || continue
      loss_on "$loss" "$dup"
      # shellcheck disable=SC2046
      lossy_tally "$kind, $way" "$JOINS" "$NS_CONSOLE1" $(lossy_kind_options "$kind")
      summary+=("$kind, $way, $loss %: $LOSSY_JOINED of $JOINS joined ($LOSSY_UNEXPLAINED failures lost no signal of their join)")
      loss_off
      lossy_stop >/dev/null
      stop_all
    done
    loss_counts | sed 's/^/  /'
    rm -f "$WORK/loss/counters"
  done
done
echo
echo "== joins that succeeded"
for line in "${summary[@]}"; do echo "  $line"; done
