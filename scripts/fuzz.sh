#!/usr/bin/env bash
# Builds the libFuzzer target (clang-19, ASan + UBSan) and runs it for FUZZ_SECONDS (default 30)
# from the committed seeds. A crash, a sanitizer report or a broken invariant exits non-zero
# and leaves the input that caused it in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target tesk-proto-fuzz -j "$(nproc)"

corpus=$build/corpus # inputs this run finds; the seeds stay as committed
artifacts=$build/artifacts/
log=$build/fuzz.log
rm -rf "$corpus" "$artifacts" && mkdir -p "$corpus" "$artifacts"

if ! "$build/proto/tesk-proto-fuzz" "$corpus" proto/fuzz/seeds -dict=proto/fuzz/pong.dict \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$artifacts" \
  -print_final_stats=1 >"$log" 2>&1; then
  tail -n 80 "$log" >&2
  echo "fuzz: failed, reproduce with: $build/proto/tesk-proto-fuzz $artifacts<file>" >&2
  exit 1
fi
grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' "$log"
