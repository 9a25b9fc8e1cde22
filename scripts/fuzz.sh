#!/usr/bin/env bash
# Builds the libFuzzer target (ASan + UBSan) and runs it for a bounded time over the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
corpus=build/fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
build/fuzz/proto/tesk-proto-fuzz -runs=0 -seed_inputs=@proto/fuzz/seeds.txt >/dev/null 2>&1 || true
build/fuzz/proto/tesk-proto-fuzz "$corpus" proto/fuzz/seeds \
  -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 2>&1 | tail -n 12
