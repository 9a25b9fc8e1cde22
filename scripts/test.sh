#!/usr/bin/env bash
# Installs what the tests need, checks the formatting, builds every configuration and runs every test:
# unit tests (ASan+UBSan, ThreadSanitizer, release), tests against real peers,
# a bounded fuzz run, the Windows cross build under Wine, and the network end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's heading; the one before it ends with its time, and the last with the total's.
stage_name="" stage_started=$SECONDS started=$SECONDS
stage() {
  [[ -z $stage_name ]] || printf '=== %s: %d s\n' "$stage_name" $((SECONDS - stage_started))
  stage_name=$* stage_started=$SECONDS
  printf '\n=== %s ===\n' "$*"
}

stage "setup"
scripts/setup.sh test
# A second run has nothing left to do, and says nothing.
again=$(scripts/setup.sh test 2>&1)
if [[ -n $again ]]; then
  printf 'setup: a second run of scripts/setup.sh is not silent:\n%s\n' "$again" >&2
  exit 1
fi
scripts/peers.sh

stage "formatting"
scripts/format-check.sh
scripts/layers.sh

jobs=$(nproc)
for preset in debug tsan release; do
  stage "build + unit tests: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --timeout 300
done

stage "fuzz"
scripts/fuzz.sh

stage "end to end"
e2e/run.sh

stage "windows cross build + tests under Wine"
scripts/windows-test.sh

stage "packages: make package, Debian and Windows installer tests"
scripts/package-test.sh

stage "done in $((SECONDS - started)) s"
