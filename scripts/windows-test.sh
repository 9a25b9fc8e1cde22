#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds tesk for Windows with mingw-w64 (make test
# has built it beside the earlier stages), runs the unit tests under Wine through CTest (one Wine
# process per test program, cmake/CrossTests.cmake), then the smoke test of the two programs
# under Wine (scripts/windows-smoke.sh). Prints the time of each step and the programs' sizes.
#   scripts/windows-test.sh [build dir]     (default: build/windows-cross, the preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/windows-cross}")
deps=$(realpath -m build/windows-deps)
jobs=2 # the machine's two cores are shared with the other stages' leftovers

step_started=$SECONDS
step() { # prints how long the previous step took
  printf 'windows: %-14s %4d s\n' "$1" $((SECONDS - step_started))
  step_started=$SECONDS
}

scripts/windows-deps.sh "$deps"
step "sources"

cmake --preset windows-cross -B "$build" -DTESK_WINDOWS_DEPS="$deps" >/dev/null
step "configure"
cmake --build "$build" -j "$jobs"
step "build"

# One prefix in the build folder and one persistent wineserver for the whole run: without it
# every test would start its own server, and a server that inherits CTest's pipes keeps CTest
# waiting after the last test.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
rm -f "$build/wine-restarts.log"                 # written by wine-run.sh, see below
wineserver -k </dev/null >/dev/null 2>&1 || true # one left over from an interrupted run
mkdir -p "$WINEPREFIX"                           # wineserver refuses a prefix that is missing
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
wine cmd /c ver </dev/null >/dev/null 2>&1
step "wine prefix"

ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
step "unit tests"
if [[ -s $build/wine-restarts.log ]]; then # programs Wine failed to start and that ran again
  printf 'windows: %d restart(s) of a program Wine failed to start\n' "$(wc -l <"$build/wine-restarts.log")"
  cat "$build/wine-restarts.log"
fi
wineserver -k </dev/null >/dev/null 2>&1 || true

scripts/peers.sh # the smoke test's Bedrock server (nothing to do when installed)
scripts/windows-smoke.sh "$build"
step "smoke test"

for exe in tesk-companion tesk-headless; do
  file=$(find "$build/companion/programs" -name "$exe.exe" -print -quit)
  if [[ -n $file ]]; then
    printf 'windows: %s.exe %d KiB\n' "$exe" $(($(stat -c %s "$file") / 1024))
  fi
done
