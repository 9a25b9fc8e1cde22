# What the window scripts share. Sourced after companion/tests/netns.sh's netns_start, with
# $root (the source tree), $server_port and $companion set:
#   fail TEXT                    counts a failure and says so ($failures)
#   wait_for SECONDS COMMAND...  runs COMMAND every 0.2 s until it succeeds; fails after SECONDS
#   start_server_and_display ARGS...
#                                the real Bedrock server on 127.0.0.1:$server_port with ARGS and
#                                a virtual X server of 800x600 ($display), both in the namespace;
#                                exits the script when either does not start
#   start_companion TARGET LOG   $companion in a window for server TARGET, its output in LOG ($app)
#   in_x COMMAND...              runs an X client in the namespace on $display, for 20 s at most
#                                (a client stuck on a busy X server fails instead of hanging)
#   stop_companion TEXT          SIGTERM to $app; fails with TEXT unless it exits 0 within 10 s

failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wait_for() { # seconds command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

start_server_and_display() {
  ip netns exec "$ns" node "$root/e2e/peers/bedrock_server.js" --host 127.0.0.1 \
    --port "$server_port" "$@" >"$work/server.log" 2>&1 &
  pids+=($!)
  wait_for 30 grep -q '^listening' "$work/server.log" ||
    { cat "$work/server.log"; fail "the Bedrock server listens"; exit 1; }

  ip netns exec "$ns" "$root/scripts/xvfb.sh" 800x600 "$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 40 grep -qE '^[0-9]+$' "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb starts"; exit 1; }
  display=:$(head -n 1 "$work/display")
}

# Mesa's software driver is unloaded at exit and leaves allocations that LeakSanitizer (in
# sanitizer builds) cannot attribute to any module; the unit tests look for our own leaks.
start_companion() {
  ip netns exec "$ns" env DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 NO_COLOR=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$companion" "$1" >"$2" 2>&1 &
  app=$!
  pids+=("$app")
}

in_x() { in_ns env DISPLAY="$display" timeout 20 "$@"; }

stop_companion() {
  local status=timeout
  kill -TERM "$app"
  for _ in $(seq 100); do
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app"
      status=$?
      break
    fi
    sleep 0.1
  done
  if [[ $status == 0 ]]; then
    echo "ok: $1"
  else
    [[ $status == timeout ]] && kill -KILL "$app" 2>/dev/null
    fail "$1 (got $status)"
  fi
}
