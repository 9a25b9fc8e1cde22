#!/usr/bin/env bash
# The arm64 cross build under qemu's user-mode emulation: the unit tests of what tesk-headless is
# made of (CTest runs them through qemu-aarch64), then a start-and-stop run of tesk-headless in
# a network namespace of its own: it reaches "beacon listening" and exits 0 on SIGTERM.
# The tests against real peers start the program directly and are left to the native builds.
#   packaging/tests/arm64_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
netns=garm-$$
log=$(mktemp)
trap 'ip netns del "$netns" 2>/dev/null || true; rm -f "$log"' EXIT

if ! ctest --test-dir "$build" -j 2 --output-on-failure --timeout 300 -LE "peer|smoke" >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAIL: unit tests of the arm64 build under qemu" >&2
  exit 1
fi
echo "ok: arm64 unit tests under qemu: $(grep -o '[0-9]*% tests passed.*' "$log")"

ip netns add "$netns"
ip -n "$netns" link set lo up
ip netns exec "$netns" env NO_COLOR=1 qemu-aarch64 "$build/companion/programs/tesk-headless" \
  127.0.0.1:19133 >"$log" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "beacon listening" "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "beacon listening" "$log"; then
  cat "$log" >&2
  echo "FAIL: tesk-headless (arm64, qemu) never reached \"beacon listening\"" >&2
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [[ $status -ne 0 ]] || ! grep -q "stopped" "$log"; then
  cat "$log" >&2
  echo "FAIL: tesk-headless (arm64, qemu) exit status $status after SIGTERM" >&2
  exit 1
fi
echo "ok: tesk-headless (arm64, qemu) reaches \"beacon listening\" and stops cleanly on SIGTERM"
