#!/usr/bin/env bash
# A virtual X server for the window tests, run inside the test's network namespace.
# Starts Xvfb on a free display and writes the display number to FILE only once a client has
# connected to it, then lives as long as Xvfb does (SIGTERM stops both). A server that takes
# no connection within 10 s is stopped and started again, three times at most; what went wrong
# is written to standard error, which the callers keep as the X server's log.
#   xvfb.sh WIDTHxHEIGHT FILE
set -uo pipefail

size=$1 file=$2
number=$(mktemp)
xvfb=
trap '[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb"; rm -f "$number"' EXIT
trap 'exit 143' TERM INT

for attempt in 1 2 3; do
  : >"$number"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$number" &
  xvfb=$!
  for _ in $(seq 50); do
    if grep -qE '^[0-9]+$' "$number" &&
      DISPLAY=":$(head -n 1 "$number")" xdotool getdisplaygeometry >/dev/null 2>&1; then
      head -n 1 "$number" >"$file"
      wait "$xvfb"
      exit $?
    fi
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.2
  done
  {
    echo "xvfb.sh: attempt $attempt: no client could connect to display :$(head -n 1 "$number")"
    ss -xl | grep -F .X11-unix || echo "xvfb.sh: no X socket listens in this namespace"
    ls -la /tmp/.X11-unix 2>&1
  } >&2
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=
done
exit 1
