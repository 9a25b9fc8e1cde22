#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-19, ASan + UBSan) and runs each from its committed seeds;
# together they take FUZZ_SECONDS (default 30), split evenly. A crash, a sanitizer report or a
# broken invariant exits non-zero and leaves the input that caused it in
# build/fuzz/artifacts/<target>/.
#   tesk-proto-fuzz      unconnected pongs and server status strings
#   tesk-discovery-fuzz  NetherNet discovery datagrams, ServerData and signal texts
#   tesk-sdp-fuzz        SDP candidate rewrites and the verdict on a join reply
set -euo pipefail
cd "$(dirname "$0")/.."

# target, seed folder, dictionary
targets=(
  "tesk-proto-fuzz proto/fuzz/seeds proto/fuzz/pong.dict"
  "tesk-discovery-fuzz proto/fuzz/discovery_seeds proto/fuzz/discovery.dict"
  "tesk-sdp-fuzz proto/fuzz/sdp_seeds proto/fuzz/sdp.dict"
)
seconds=$((${FUZZ_SECONDS:-30} / ${#targets[@]}))
((seconds > 0)) || seconds=1
build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target tesk-proto-fuzz tesk-discovery-fuzz tesk-sdp-fuzz -j "$(nproc)"

for entry in "${targets[@]}"; do
  read -r target seeds dict <<<"$entry"
  corpus=$build/corpus/$target # inputs this run finds; the seeds stay as committed
  artifacts=$build/artifacts/$target/
  log=$build/$target.log
  rm -rf "$corpus" "$artifacts" && mkdir -p "$corpus" "$artifacts"

  if ! "$build/proto/$target" "$corpus" "$seeds" -dict="$dict" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$artifacts" \
    -print_final_stats=1 >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "fuzz: $target failed, reproduce with: $build/proto/$target $artifacts<file>" >&2
    exit 1
  fi
  echo "fuzz: $target"
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' "$log"
done
