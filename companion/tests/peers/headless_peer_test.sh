#!/usr/bin/env bash
# tesk-headless against a real Bedrock server (bedrock-protocol) and a real status client
# (minecraft-server-util), inside a network namespace of this test's own.
# Usage: headless_peer_test.sh TESK_HEADLESS CASE [TESK_PROBE_LATENCY]
#   CASE: reachable | stopped | dropped | status | control_text | report
#         | latency (needs TESK_PROBE_LATENCY)
set -euo pipefail

headless=$(realpath "$1")
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
peers=$root/e2e/peers # the JS peers
skip=77

[[ $(id -u) == 0 ]] || { echo "needs root for ip netns"; exit $skip; }
[[ -d $root/peers/node_modules/bedrock-protocol ]] || { echo "peers not installed (scripts/peers.sh)"; exit $skip; }

source "$here/../netns.sh"
netns_start "tesk-svc-$case_name"
# Node must not run from a folder that has build/Release in it.
cd "$work"

server_port=41100
server_name='{} %s%n'
max_players=7

now_ms() { echo $(($(date +%s%N) / 1000000)); }

reachable_lines() { grep -c 'tesk_headless: server reachable (' "$work/headless.out"; }

# wait_for_one_more_reachable COUNT MESSAGE: within 12 s there is exactly one "server reachable"
# line more than COUNT; otherwise the test fails with MESSAGE.
wait_for_one_more_reachable() {
  local before=$1 message=$2
  for _ in $(seq 1 120); do
    (($(reachable_lines) > before)) && break
    sleep 0.1
  done
  (($(reachable_lines) == before + 1)) || { echo "FAIL: $message"; cat "$work/headless.out"; exit 1; }
}

# wait_for FILE PATTERN SECONDS: polls until FILE has a line matching PATTERN (grep -E).
wait_for() {
  local file=$1 pattern=$2 limit=$3 deadline
  deadline=$(($(now_ms) + limit * 1000))
  while (($(now_ms) < deadline)); do
    grep -Eq -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "FAIL: no line matching '$pattern' in $file within ${limit}s; it holds:"
  cat "$file" 2>/dev/null || true
  return 1
}

# The server advertises game port 19132, like a remote server on the usual port: this one
# cannot listen there itself, since the relay holds 19132 in the namespace.
server_pid=
start_server() {
  : >"$work/server.out"
  ip netns exec "$ns" timeout 120 node "$root/e2e/peers/bedrock_server.js" --host 127.0.0.1 \
    --port "$server_port" --name "$server_name" --level 'tesk test level' \
    --max-players "$max_players" --lifetime 110 --game-port 19132 >"$work/server.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  wait_for "$work/server.out" '^listening$' 20
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
}

headless_pid=
started_ms=
start_headless() {
  started_ms=$(now_ms)
  # No wrapper: the signal must reach tesk-headless itself (CTest bounds the run).
  ip netns exec "$ns" env NO_COLOR=1 "$headless" "127.0.0.1:$server_port" >"$work/headless.out" 2>&1 &
  headless_pid=$!
  pids+=("$headless_pid")
  wait_for "$work/headless.out" 'tesk_headless: beacon listening on 0\.0\.0\.0:19132$' 10
  local stamp
  stamp=$(grep -m1 'beacon listening' "$work/headless.out" | cut -d' ' -f1)
  echo "measured: start to \"beacon listening\": $(($(date -d "$stamp" +%s%3N) - started_ms)) ms"
}
stop_headless() {
  local stop_ms status=0
  stop_ms=$(now_ms)
  kill -TERM "$headless_pid"
  wait "$headless_pid" || status=$?
  echo "measured: SIGTERM to exit: $(($(now_ms) - stop_ms)) ms, exit status $status"
  [[ $status == 0 ]] || { echo "FAIL: exit status $status"; cat "$work/headless.out"; return 1; }
  grep -q 'tesk_headless: stopped$' "$work/headless.out"
}

# The status line once the server answers: its name verbatim, version, players, a latency.
expect_reachable_line() {
  local version
  version=$(in_ns timeout 10 node "$peers/status.js" 127.0.0.1 "$server_port" 3000 |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).version.name))')
  wait_for "$work/headless.out" \
    "INFO tesk_headless: reachable \([0-9]+ ms\), server \"\{\} %s%n\", version ${version//./\\.}, 0/$max_players players" 10
  grep -E 'reachable \([0-9]+ ms\)' "$work/headless.out" | tail -1 |
    sed -E 's/.*reachable \(([0-9]+) ms\).*/measured: probe latency \1 ms/'
}

case $case_name in
reachable)
  start_server
  start_headless
  wait_for "$work/headless.out" 'tesk_headless: server reachable \(' 10
  expect_reachable_line
  stop_headless
  ;;
stopped)
  start_server
  start_headless
  wait_for "$work/headless.out" 'tesk_headless: server reachable \(' 10
  stop_server
  # The closed port answers with ICMP port unreachable, which fails the receive.
  wait_for "$work/headless.out" 'tesk_headless: server unreachable: probe recv$' 12
  wait_for "$work/headless.out" 'last error: probe recv$' 2
  start_server
  wait_for "$work/headless.out" 'server unreachable: probe recv' 1
  [[ $(reachable_lines) -ge 1 ]]
  wait_for_one_more_reachable "$(reachable_lines)" 'no second "server reachable"'
  stop_headless
  ;;
dropped)
  start_server
  start_headless
  wait_for "$work/headless.out" 'tesk_headless: server reachable \(' 10
  in_ns nft add table inet tesk_test
  in_ns nft add chain inet tesk_test input '{ type filter hook input priority 0; }'
  in_ns nft add rule inet tesk_test input udp dport "$server_port" drop
  # Silently dropped pings: each probe gives up after its 4 s wait.
  wait_for "$work/headless.out" 'tesk_headless: server unreachable: probe timed out$' 16
  in_ns nft delete table inet tesk_test
  wait_for "$work/headless.out" 'timed out$' 1
  wait_for_one_more_reachable "$(reachable_lines)" 'no "server reachable" after the drop rule went'
  stop_headless
  ;;
status)
  start_server
  start_headless
  in_ns timeout 10 node "$peers/status.js" 127.0.0.1 "$server_port" 3000 >"$work/direct.json"
  in_ns timeout 10 node "$peers/status.js" 127.0.0.1 19132 3000 >"$work/relayed.json"
  asked_ms=$(now_ms)
  # The relay hands back the server's own pong, unchanged.
  diff "$work/direct.json" "$work/relayed.json" ||
    { echo "FAIL: status through the relay differs"; exit 1; }
  grep -q '"clean":"{} %s%n' "$work/relayed.json"
  wait_for "$work/headless.out" 'tesk_headless: reachable .*, 1 console$' 3
  took=$(($(now_ms) - asked_ms))
  echo "measured: console count shown $took ms after the status query"
  ((took <= 2500)) || { echo "FAIL: console count took $took ms"; exit 1; }
  stop_headless
  ;;
control_text)
  # A name that would clear the screen, hide the rest and forge a line of its own.
  server_name=$'Evil\e[2J\e[8m\n2025-01-01T00:00:00.000000Z  INFO tesk_headless: forged'
  start_server
  start_headless
  wait_for "$work/headless.out" 'tesk_headless: server reachable \(' 10
  r=$'\xEF\xBF\xBD' # U+FFFD, in place of each control character
  wait_for "$work/headless.out" \
    "server \"Evil$r\\[2J$r\\[8m${r}2025-01-01T00:00:00\\.000000Z  INFO tesk_headless: forged\"" 10
  if grep -q $'\e' "$work/headless.out"; then
    echo "FAIL: an escape character reached the output"; cat -v "$work/headless.out"; exit 1
  fi
  if grep -q '^2025-01-01T' "$work/headless.out"; then
    echo "FAIL: the server's text started a line of its own"; cat -v "$work/headless.out"; exit 1
  fi
  stop_headless
  ;;
report)
  # SIGUSR1 writes the report between the log lines, and the relay goes on.
  start_server
  start_headless
  wait_for "$work/headless.out" 'tesk_headless: server reachable \(' 10
  kill -USR1 "$headless_pid"
  wait_for "$work/headless.out" '^  server reachable \(' 5
  for expected in '^tesk report: tesk [0-9]+\.[0-9]+\.[0-9]+ on Linux ' \
    "^Server: 127\.0\.0\.1:$server_port at 127\.0\.0\.1:$server_port\$" \
    '^Status: connected \([0-9]+ ms\)$' "^Players online: 0 / $max_players\$" \
    '^Keep awake: off; tesk-headless leaves sleep to the system$' \
    '^Activity \([0-9]+ lines\):$' '^  beacon listening on 0\.0\.0\.0:19132$'; do
    grep -Eq -- "$expected" "$work/headless.out" ||
      { echo "FAIL: no report line matching '$expected'"; cat "$work/headless.out"; exit 1; }
  done
  sed -n '/^tesk report: /,/^Activity/p' "$work/headless.out" | sed 's/^/report: /'
  kill -USR1 "$headless_pid" # a second report, and still running
  for _ in $(seq 50); do
    (($(grep -c '^tesk report: ' "$work/headless.out") == 2)) && break
    sleep 0.1
  done
  (($(grep -c '^tesk report: ' "$work/headless.out") == 2)) || { echo "FAIL: no second report"; exit 1; }
  stop_headless
  ;;
latency)
  start_server
  in_ns "$(realpath "$3")" "127.0.0.1:$server_port" 50 | sed 's/^/measured: /'
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
echo "PASS: $case_name"
