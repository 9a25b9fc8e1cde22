# The relay under test (tesk-headless or tesk-companion in the pc namespace) and what its log says
# (sourced by e2e/run.sh).

headless_binary() { echo "$1/companion/programs/tesk-headless"; }

# start_relay VAR LOG BUILD SERVER [VAR=value...]: tesk-headless of BUILD in the pc namespace,
# relaying to SERVER, with the relay's debug lines and without colour.
start_relay() {
  local var=$1 log=$2 build=$3 server=$4
  shift 4
  start "$var" "$NS_PC" "$log" env NO_COLOR=1 SPDLOG_LEVEL=debug "$@" \
    "$(headless_binary "$build")" "$server"
}

# wait_until_listening LOG: the beacon has bound port 19132.
wait_until_listening() { wait_for_line "$1" "tesk_headless: beacon listening on 0\.0\.0\.0:19132" 10; }

# live_sessions LOG: console addresses with a session in the relay's table, from its events.
live_sessions() {
  awk '/tesk_router: new session /        { live[$6] = 1 }
       /tesk_router: reaping idle session / { delete live[$7] }
       /tesk_router: session closed /       { delete live[$6] }
       END { for (a in live) print a }' "$1"
}

# shown_consoles LOG: the console count of the latest status line (empty before the first).
shown_consoles() {
  grep -E "tesk_headless: .*[0-9]+ consoles?" "$1" | tail -n 1 | sed -E 's/.* ([0-9]+) consoles?.*/\1/'
}

# wait_for_consoles LOG N SECONDS: the latest status line shows N consoles.
wait_for_consoles() {
  local log=$1 expected=$2 deadline=$((SECONDS + $3))
  while ((SECONDS <= deadline)); do
    [[ "$(shown_consoles "$log")" == "$expected" ]] && return 0
    sleep 0.2
  done
  return 1
}

# discover NS [discover.js options]: one discovery ping; prints its JSON result.
discover() {
  local ns=$1
  shift
  ip netns exec "$ns" node discover.js "$@" || true
}

# json TEXT FILTER: jq on the last line of TEXT (a peer's result line).
json() { tail -n 1 <<<"$1" | jq -r "$2" 2>/dev/null || echo "not json: $1"; }

# wait_for_live_count LOG SECONDS: the latest status line shows as many consoles as the relay's
# events leave sessions in its table.
wait_for_live_count() {
  local log=$1 deadline=$((SECONDS + $2))
  while ((SECONDS <= deadline)); do
    [[ "$(shown_consoles "$log")" == "$(live_sessions "$log" | wc -l)" ]] && return 0
    sleep 0.2
  done
  return 1
}
