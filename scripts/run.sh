#!/usr/bin/env bash
# scripts/run.sh companion|headless [host:port] — installs, builds (release) and runs.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-companion}; shift || true
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target "tesk-$program" -j "$(nproc)"
exec "build/release/companion/programs/tesk-$program" "$@"
