#!/usr/bin/env bash
# Runs the HTTP client's tests against Node's HTTP and HTTPS servers on loopback (free ports).
# Usage: http_client_test.sh TEST_PROGRAM [EMULATOR...]   (EMULATOR: how to start a Windows program, e.g. wine-run.sh)
set -euo pipefail
program=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
peers=$(cd "$here/../../../e2e/peers" && pwd) # the JS peers
skip=77
command -v node >/dev/null || { echo "node is missing (scripts/setup.sh test)"; exit $skip; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/setup.sh test)"; exit $skip; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$here/make_certificates.sh" "$work"

# start_server NAME ARGS...: starts join_http_server.js and waits for its "ready" line.
start_server() {
  local name=$1
  shift
  (cd "$work" && exec node "$peers/join_http_server.js" "$@") >"$work/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    grep -q '^ready' "$work/$name.out" && return 0
    sleep 0.1
  done
  echo "FAIL: $name did not start"; cat "$work/$name.out"; exit 1
}
start_server trusted 127.0.0.1 0 "$work/server.pem" "$work/server.key"
start_server untrusted 127.0.0.1 0 "$work/self-signed.pem" "$work/self-signed.key"
read -r _ http_port https_port < <(grep -m1 '^ready' "$work/trusted.out")
read -r _ _ untrusted_port < <(grep -m1 '^ready' "$work/untrusted.out")

export TESK_TEST_HTTP=127.0.0.1:$http_port
export TESK_TEST_HTTPS=127.0.0.1:$https_port
export TESK_TEST_HTTPS_UNTRUSTED=127.0.0.1:$untrusted_port
export TESK_TEST_CA=$work/ca.pem
if (($#)); then # a Windows program sees the CA file through Wine's drive Z:
  TESK_TEST_CA="Z:${TESK_TEST_CA//\//\\}"
  export TESK_TEST_UNDER_WINE=1
fi
"$@" "$program"
