#!/usr/bin/env bash
# End-to-end tests on a home network in a box (Linux network namespaces, as root): consoles on a
# LAN discover a remote Bedrock server through the pc running tesk and play on it; consoles on the
# newer transport (NetherNet) list it through the pc's discovery listener and join through it, on
# a clean and on a lossy network; faults; load; the sanitizer builds under load; the window program
# once under Xvfb.
#
#   e2e/run.sh [GROUP...]     the groups of E2E_GROUPS below, in its order (default: all of them)
#   e2e/run.sh --list         names the groups
#
# Builds: TESK_E2E_RELEASE, TESK_E2E_DEBUG (ASan+UBSan), TESK_E2E_TSAN (ThreadSanitizer), by
# default build/release, build/debug and build/tsan; each is configured from its preset when
# missing, and the programs the tests need are built in it. TESK_E2E_KEEP_LOGS=1 keeps the logs
# of a passing run too (a failing run always keeps them). TESK_E2E_LOSS (percent, default 5) and
# TESK_E2E_DUP (percent, default 2) set the lossy network of nethernet-join-lossy.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
E2E=$ROOT/e2e
RELEASE_BUILD=$(realpath -m "${TESK_E2E_RELEASE:-$ROOT/build/release}")
DEBUG_BUILD=$(realpath -m "${TESK_E2E_DEBUG:-$ROOT/build/debug}")
TSAN_BUILD=$(realpath -m "${TESK_E2E_TSAN:-$ROOT/build/tsan}")

if [[ $(id -u) -ne 0 ]]; then
  echo "e2e: network namespaces need root; run as root (or with sudo)" >&2
  exit 1
fi
# The groups: name | programs beyond the release build's (PRESET:TARGET) | its cases, in order.
E2E_GROUPS=(
  "lan||lan_cases"
  "nethernet||nethernet_cases"
  "nethernet-join||nethernet_join_cases"
  "nethernet-join-lossy||nethernet_join_lossy_cases"
  "faults||bind_taken_case forwarding_loop_case"
  "load|debug:tesk-headless tsan:tesk-headless|load_cases"
  "window|release:tesk-companion|window_case"
  "game-port||game_port_cases"
  "diagnosis||diagnosis_cases"
  "home||home_cases"
  "check||check_cases"
)
group_names() { local row; for row in "${E2E_GROUPS[@]}"; do echo "${row%%|*}"; done; }
# group_field NAME FIELD: a field of the group's row (2: programs, 3: cases).
group_field() {
  local row
  for row in "${E2E_GROUPS[@]}"; do
    [[ ${row%%|*} == "$1" ]] && { cut -d'|' -f"$2" <<<"$row"; return 0; }
  done
  return 1
}

if [[ ${1:-} == --list ]]; then
  group_names
  exit 0
fi
groups=("$@")
((${#groups[@]})) || mapfile -t groups < <(group_names)
for group in "${groups[@]}"; do
  if ! group_field "$group" 1 >/dev/null; then
    echo "e2e: unknown group $group (the groups: $(group_names | paste -sd' '))" >&2
    exit 2
  fi
done

missing=()
for tool in ip nft ss socat node jq tcpdump Xvfb xdotool; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "e2e: missing ${missing[*]}; scripts/setup.sh test installs them" >&2
  exit 1
fi

source "$E2E/lib/harness.sh"
source "$E2E/lib/topology.sh"
source "$E2E/lib/loss.sh"
source "$E2E/lib/relay.sh"
for file in "$E2E"/cases/*.sh; do source "$file"; done

# build DIR PRESET TARGET...: configures DIR from PRESET when needed and builds the targets.
build() {
  local dir=$1 preset=$2 output
  shift 2
  [[ -f "$dir/CMakeCache.txt" ]] || cmake --preset "$preset" -B "$dir" >/dev/null
  if ! output=$(cmake --build "$dir" --target "$@" -j 2 2>&1); then
    tail -n 40 <<<"$output"
    echo "e2e: building $* in $dir failed" >&2
    exit 1
  fi
}
declare -A BUILD_DIRS=([release]=$RELEASE_BUILD [debug]=$DEBUG_BUILD [tsan]=$TSAN_BUILD)

echo "== building"
"$ROOT/scripts/peers.sh" # the npm peers, from the lock file (nothing to do when installed)
build "$RELEASE_BUILD" release tesk-headless tesk-e2e-udp-echo tesk-e2e-udp-load
for group in "${groups[@]}"; do
  for program in $(group_field "$group" 2); do
    build "${BUILD_DIRS[${program%%:*}]}" "${program%%:*}" "${program#*:}"
  done
done

WORK=$(mktemp -d /tmp/tesk-e2e.XXXXXX)
cleanup() {
  local status=$?
  stop_all
  topology_remove
  if ((status == 0 && FAILED == 0)) && [[ -z "${TESK_E2E_KEEP_LOGS:-}" ]]; then
    rm -rf "$WORK"
  else
    echo "logs kept in $WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

topology_remove # whatever an interrupted run left behind
topology_create
cd "$E2E/peers" # node runs here: no build/Release folder that the native modules could mistake

started=$SECONDS
for group in "${groups[@]}"; do
  for cases in $(group_field "$group" 3); do "$cases"; done
  stop_all
done

echo
echo "== figures"
for line in "${FIGURES[@]}"; do echo "  $line"; done
echo
for line in "${FAILED_NAMES[@]}"; do echo "  failed: $line"; done
echo "$PASSED passed, $FAILED failed ($((SECONDS - started)) s)"
((FAILED == 0))
