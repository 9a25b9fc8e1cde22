#!/usr/bin/env bash
# Installs what the tests need, checks the formatting, builds every configuration and runs every test:
# unit tests (ASan+UBSan, ThreadSanitizer, release), tests against real peers,
# a bounded fuzz run, the Windows cross build under Wine, and the network end-to-end tests.
#
# Beside the stages, at the lowest CPU priority so that they take only what the stages leave idle
# (downloads, tests that wait), run the npm peers' install, the Windows build's sources, the
# Windows and arm64 cross builds, and each Linux preset's build while the one before it runs its
# tests. The stage that needs one of them waits for it, at normal priority from then on, and fails
# when it failed; their output is in build/test-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's heading; the one before it ends with its time, and the last with the total's.
stage_name="" stage_started=$SECONDS started=$SECONDS
stage() {
  [[ -z $stage_name ]] || printf '=== %s: %d s\n' "$stage_name" $((SECONDS - stage_started))
  stage_name=$* stage_started=$SECONDS
  printf '\n=== %s ===\n' "$*"
}

# The jobs beside the stages, by name: their process ids. Each writes $logs/NAME.log, and
# $logs/NAME.ended when it has ended, however it ended.
logs=build/test-logs
declare -A running_beside=()
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
# beside NAME COMMAND...: starts COMMAND at the lowest priority.
beside() {
  local name=$1
  shift
  mkdir -p "$logs"
  rm -f "$logs/$name.ended"
  nice -n 19 bash -c 'started=$SECONDS; "${@:2}"; status=$?
    echo "ended $((SECONDS - started)) s after its start, exit status $status"; : >"$1.ended"; exit $status' \
    _ "$logs/$name" "$@" >"$logs/$name.log" 2>&1 &
  running_beside[$name]=$!
}
# join NAME: waits for job NAME at normal priority (as root; else at its own), then fails as it did.
join() {
  local name=$1 pid=${running_beside[$1]} status=0 waited=$SECONDS
  # shellcheck disable=SC2046 # one id per word
  renice -n 0 -p "$pid" $(descendants "$pid") >/dev/null 2>&1 || true
  wait "$pid" || status=$?
  unset "running_beside[$name]"
  printf '%s, beside the stages: %s; waited for it %d s\n' "$name" \
    "$(tail -n 1 "$logs/$name.log")" $((SECONDS - waited))
  if ((status != 0)); then
    tail -n 60 "$logs/$name.log" >&2
    echo "test: $name failed; its output is in $logs/$name.log" >&2
    exit 1
  fi
}
stop_beside() {
  local pid
  for pid in "${running_beside[@]}"; do
    # shellcheck disable=SC2046 # one id per word
    kill $(descendants "$pid") "$pid" 2>/dev/null || true
  done
}
trap stop_beside EXIT

stage "setup"
scripts/setup.sh test
# A second run has nothing left to do, and says nothing.
again=$(scripts/setup.sh test 2>&1)
if [[ -n $again ]]; then
  printf 'setup: a second run of scripts/setup.sh is not silent:\n%s\n' "$again" >&2
  exit 1
fi
beside peers scripts/peers.sh
# The Windows build, and its Wine prefix as scripts/windows-test.sh makes it (a first start of
# Wine in a new prefix takes half a minute; windows-test.sh then only starts it again).
beside windows bash -c 'deps=$(realpath -m build/windows-deps)
  export WINEPREFIX=$PWD/build/windows-cross/wine WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  scripts/windows-deps.sh "$deps" &&
  cmake --preset windows-cross -B build/windows-cross -DTESK_WINDOWS_DEPS="$deps" >/dev/null &&
  cmake --build build/windows-cross -j 2 &&
  mkdir -p "$WINEPREFIX" && wineserver -p </dev/null >/dev/null 2>&1 &&
  wineboot -i </dev/null >/dev/null 2>&1 && { wineserver -k </dev/null >/dev/null 2>&1 || true; }'
# After the Windows build, which is needed first: at once the two would share the same idle time.
beside arm64 bash -c 'until [[ -e $1 ]]; do sleep 2; done
  cmake --preset arm64-cross >/dev/null && cmake --build --preset arm64-cross -j 2' \
  _ "$logs/windows.ended"

stage "formatting"
scripts/format-check.sh
scripts/layers.sh

# While one preset's tests run, the next preset builds beside them.
jobs=$(nproc)
presets=(debug tsan release)
for at in "${!presets[@]}"; do
  preset=${presets[at]}
  stage "build + unit tests: $preset"
  if [[ -n ${running_beside[$preset]:-} ]]; then
    join "$preset"
  else
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
  fi
  next=${presets[at + 1]:-}
  if [[ -n $next ]]; then
    beside "$next" bash -c 'cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$2"' \
      _ "$next" "$jobs"
  fi
  [[ -z ${running_beside[peers]:-} ]] || join peers # the tests against real peers
  ctest --preset "$preset" -j "$jobs" --timeout 300
done

stage "fuzz"
scripts/fuzz.sh

stage "end to end"
e2e/run.sh

stage "windows cross build + tests under Wine"
join windows
scripts/windows-test.sh

stage "packages: make package, Debian and Windows installer tests"
join arm64
scripts/package-test.sh

stage "done in $((SECONDS - started)) s"
