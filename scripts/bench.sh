#!/usr/bin/env bash
# Counts the release relay's instructions per relayed datagram under callgrind, a figure that
# does not move with the machine's load (tesk against a bare epoll relay). Then builds the
# release configuration's relay benchmark and runs it: a direct UDP echo,
# socat as a relay, and tesk's relay, on loopback, then socat and tesk at a real game's pace
# (a server 20 ms away); it prints every figure and the ratios. As root, then the NetherNet join
# benchmark in network namespaces (e2e/bench/nethernet_bench.sh): offer to answer and the media
# round trip through tesk against direct.
#   scripts/bench.sh                                  full run (100,000 round trips per path)
#   TESK_BENCH_ROUND_TRIPS=20000 scripts/bench.sh     a quicker run
#   TESK_BENCH_INSTRUCTION_ROUND_TRIPS=N               round trips under callgrind (default 2,000)
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in socat valgrind; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done
cmake --preset release >/dev/null
cmake --build --preset release --target tesk-relay-instructions tesk-relay-bench -j "$(nproc)" >/dev/null
build/release/router/tesk-relay-instructions
echo
build/release/router/tesk-relay-bench
echo
if [[ $(id -u) -eq 0 ]]; then
  e2e/bench/nethernet_bench.sh
else
  echo "bench: the NetherNet join benchmark skipped: it needs root (network namespaces)"
fi
