#!/usr/bin/env bash
# Which transport the server speaks, against real servers in a network namespace of this test's own:
# the Bedrock server of bedrock-protocol on UDP for RakNet, Node's http/https for `GET /v1/join`.
# Usage: join_peer_test.sh TESK_JOIN_PEER_PROBE TESK_HEADLESS CASE
#   CASE: raknet_only | nethernet_only | both | not_found | empty_body | broken_json | silent |
#         https_trusted | https_untrusted | over_cap | ipv6_name | headless_nethernet_only | headless_both
# Prints the time of the first join status and the bytes the HTTP side exchanged, as figures.
set -euo pipefail

probe=$(realpath "$1")
headless=$(realpath "$2")
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
peers=$root/e2e/peers # the JS peers
skip=77

[[ $(id -u) == 0 ]] || { echo "needs root for ip netns"; exit $skip; }
[[ -d $root/peers/node_modules/bedrock-protocol ]] || { echo "peers not installed (scripts/peers.sh)"; exit $skip; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/setup.sh test)"; exit $skip; }

source "$here/../netns.sh"
netns_start "tesk-join-$case_name"
cd "$work" # Node must not run from a folder that has build/Release in it
"$here/make_certificates.sh" "$work"

port=41200
host=127.0.0.1

# wait_ready FILE [LINE]: FILE has a line that starts with LINE ("ready") within 10 s.
wait_ready() {
  local line=${2:-ready}
  for _ in $(seq 1 100); do
    grep -q "^$line" "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: no $line line in $1"; cat "$1"; exit 1
}
# The Bedrock server answers RakNet pings on UDP HOST:PORT.
start_raknet() {
  ip netns exec "$ns" timeout 110 node "$root/e2e/peers/bedrock_server.js" --host "$host" --port "$port" \
    --name "Bedrock Both" --level 'tesk test level' --max-players 7 --lifetime 110 --game-port 19132 \
    >"$work/raknet.out" 2>&1 &
  pids+=($!)
  wait_ready "$work/raknet.out" listening
}
# start_http ANSWER [ARGS...]: join_http_server.js with JOIN_ANSWER=ANSWER, on HOST:PORT unless ARGS say.
start_http() {
  local answer=$1
  shift
  local args=("$@")
  ((${#args[@]})) || args=("$host" "$port")
  ip netns exec "$ns" env JOIN_ANSWER="$answer" timeout 110 node "$peers/join_http_server.js" "${args[@]}" \
    >"$work/http.out" 2>&1 &
  pids+=($!)
  wait_ready "$work/http.out"
}

server_text=$host:$port
ca=
run_probe() { # runs the probe for SECONDS
  ip netns exec "$ns" env NO_COLOR=1 "$probe" "$server_text" "$1" $ca >"$work/out" 2>&1 || {
    echo "FAIL: the probe failed"; cat "$work/out"; exit 1
  }
}
run_headless() { # runs tesk-headless for SECONDS, then stops it
  ip netns exec "$ns" env NO_COLOR=1 "$headless" "$server_text" >"$work/out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$1"
  kill -TERM "$pid"
  wait "$pid" || { echo "FAIL: tesk-headless exited with $?"; cat "$work/out"; exit 1; }
}

checks=0
expect() { # a line of the output matches the pattern (grep -E)
  checks=$((checks + 1))
  grep -Eq -- "$1" "$work/out" || { echo "FAIL: no line matching '$1'; the output:"; cat "$work/out"; exit 1; }
}
expect_not() {
  checks=$((checks + 1))
  ! grep -Eq -- "$1" "$work/out" || { echo "FAIL: a line matches '$1'; the output:"; cat "$work/out"; exit 1; }
}
expect_last_summary() { # the newest summary line matches the pattern
  checks=$((checks + 1))
  grep -E 'tesk_headless: (reachable|unreachable|up over)' "$work/out" | tail -1 | grep -Eq -- "$1" ||
    { echo "FAIL: the last summary line does not match '$1'; the output:"; cat "$work/out"; exit 1; }
}
expect_count() { # exactly COUNT lines match
  checks=$((checks + 1))
  local n
  n=$(grep -Ec -- "$2" "$work/out" || true)
  ((n == $1)) || { echo "FAIL: $n lines match '$2', not $1; the output:"; cat "$work/out"; exit 1; }
}

join_line="INFO tesk_core: join status of $host:$port"
nethernet_summary='up over NetherNet, server "NetherNet Test Server", version 1\.26\.51, 3/12 players, 0 consoles, last error: This server speaks only NetherNet\. NetherNet consoles see it in their LAN list and join it through this PC; consoles of older versions \(RakNet only\) cannot\.$'
tls_failure='HTTPS: TLS handshake failed: [^)]+'

case $case_name in
raknet_only) # nothing listens on TCP
  start_raknet
  run_probe 4
  expect "$join_line no answer \(HTTPS: connection failed: refused or unreachable; HTTP: connection failed: refused or unreachable\)$"
  expect_count 1 'tesk_headless: server speaks'
  expect 'tesk_headless: server speaks RakNet$'
  expect 'reachable \([0-9]+ ms\), server "Bedrock Both"'
  expect_not 'NetherNet'
  ;;
nethernet_only | headless_nethernet_only) # UDP silent
  start_http json
  if [[ $case_name == headless_* ]]; then run_headless 7; else run_probe 4; fi
  expect "$join_line over plain HTTP \($tls_failure\): 200, status of \"NetherNet Test Server\"$"
  expect_count 1 'tesk_headless: server speaks'
  expect 'tesk_headless: server speaks NetherNet only$'
  expect_last_summary "tesk_headless: $nethernet_summary"
  expect_not 'server unreachable'
  ;;
both | headless_both)
  start_raknet
  start_http json
  if [[ $case_name == headless_* ]]; then run_headless 5; else run_probe 4; fi
  expect "$join_line over plain HTTP \($tls_failure\): 200, status of \"NetherNet Test Server\"$"
  expect_count 1 'tesk_headless: server speaks'
  expect 'tesk_headless: server speaks RakNet and NetherNet$'
  expect 'tesk_headless: reachable \([0-9]+ ms\), server "Bedrock Both", version [0-9.]+, 0/7 players, 0 consoles$'
  expect_not 'up over NetherNet|RakNet only'
  ;;
not_found)
  start_raknet
  start_http missing
  run_probe 4
  expect "$join_line over plain HTTP \($tls_failure\): 404$"
  expect 'tesk_headless: server speaks RakNet$'
  expect_count 1 'tesk_headless: server speaks'
  ;;
empty_body) # what the dedicated server answers with its LAN visibility off
  start_http empty
  run_probe 4
  expect "$join_line over plain HTTP \($tls_failure\): 200, no status: empty join status$"
  expect 'tesk_headless: server speaks NetherNet only$'
  expect 'tesk_headless: up over NetherNet, server "", version -, 0/0 players, 0 consoles, last error: This server speaks only NetherNet'
  ;;
broken_json)
  start_http broken
  run_probe 4
  expect "$join_line over plain HTTP \($tls_failure\): 200, no status: join status is not JSON: .*parse error"
  expect 'tesk_headless: server speaks NetherNet only$'
  expect 'tesk_headless: up over NetherNet, server "", version -'
  ;;
silent) # takes the connection and never answers: each request ends at its 1 s timeout
  start_raknet
  start_http mute
  run_probe 5
  expect "$join_line no answer \(HTTPS: no answer within 1000 ms; HTTP: no answer within 1000 ms\)$"
  expect_count 1 'join status of'
  expect 'tesk_headless: server speaks RakNet$'
  expect 'reachable \([0-9]+ ms\), server "Bedrock Both"'
  ;;
https_trusted) # HTTPS alone on the game's port, its certificate signed by the CA the client is given
  start_http json "$host" $((port + 1)) "$work/server.pem" "$work/server.key" "$port"
  ca=$work/ca.pem
  run_probe 4
  expect "$join_line over HTTPS: 200, status of \"NetherNet Test Server\"$"
  expect "tesk_headless: $nethernet_summary"
  grep -q '^request https /v1/join' "$work/http.out" || { echo "FAIL: no HTTPS request"; exit 1; }
  ;;
https_untrusted) # HTTPS and HTTP on one port, a self-signed certificate: falls back to plain HTTP
  start_http json "$host" "$port" "$work/self-signed.pem" "$work/self-signed.key" same
  ca=$work/ca.pem
  run_probe 4
  expect "$join_line over plain HTTP \(HTTPS: TLS handshake failed: [^)]*certificate[^)]*\): 200, status of \"NetherNet Test Server\"$"
  expect "tesk_headless: $nethernet_summary"
  ;;
over_cap)
  start_http big
  run_probe 4
  expect "$join_line over plain HTTP \($tls_failure\): 200, body over 65536 bytes ignored$"
  expect 'tesk_headless: server speaks NetherNet only$'
  ;;
ipv6_name) # a host name that resolves to an IPv6 address only (this namespace's /etc/hosts)
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1 localhost\n::1 nethernet.test\n' >"/etc/netns/$ns/hosts"
  start_http json ::1 "$port"
  server_text=nethernet.test:$port
  run_probe 4
  expect "INFO tesk_core: join status of nethernet.test:$port over plain HTTP \($tls_failure\): 200, status of \"NetherNet Test Server\"$"
  expect "tesk_headless: $nethernet_summary"
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

# Figures: the bytes of the rounds so far, from the server's side (TCP payload of every connection).
stats=$(ip netns exec "$ns" curl -s --max-time 2 "http://$( [[ $server_text == nethernet.test:* ]] && echo '[::1]' || echo "$host"):$(grep -m1 '^ready' "$work/http.out" 2>/dev/null | awk '{print $2}')/stats" 2>/dev/null || true)
[[ -n $stats && -s $work/http.out ]] && echo "measured: HTTP side so far: $stats ($(grep -c '^request' "$work/http.out") requests)"
echo "PASS: $case_name ($checks checks)"
