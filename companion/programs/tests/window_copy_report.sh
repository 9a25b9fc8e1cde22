#!/usr/bin/env bash
# tesk-companion in a real window: a click on "Copy report" puts the report into the X clipboard,
# where another program (xclip) reads it. A virtual X server and a real Bedrock server on loopback,
# in a network namespace of the test's own; the report read back and the screenshot before the
# click are kept in the build folder.
#   window_copy_report.sh COMPANION OUTPUT_DIR
set -uo pipefail

companion=$1 output=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
server_port=19133
kept=$output/companion-report.txt
screenshot=$output/companion-window-report.png

command -v xclip >/dev/null || { echo "xclip is not installed (scripts/setup.sh test)"; exit 77; }

source "$here/../../tests/netns.sh"
source "$here/window_session.sh"
netns_start tesk-window-report
start_server_and_display --name 'tesk window world'
start_companion "127.0.0.1:$server_port" "$work/companion.log"

if wait_for 30 in_x xdotool search --name '^tesk companion$'; then
  echo "ok: a window named \"tesk companion\" appears"
else
  fail "a window named \"tesk companion\" appears"
fi
shot() { in_x import -window root "$work/screen.png"; }
green_dot() { shot && (($(convert "$work/screen.png" txt:- | grep -ci '#40B460') > 0)); }
if wait_for 20 green_dot; then
  echo "ok: the window shows the server as connected (green dot)"
else
  fail "the window shows the server as connected (green dot)"
fi
sleep 1 # a few more frames of the same state
shot && cp "$work/screen.png" "$screenshot"

# The button: the only blue area in the right half of the window (the checkbox is at the left).
# Each line of ImageMagick's text form reads "x,y: (r,g,b) ...". Found again before each click:
# the lines above it may grow or shrink as the state changes.
find_button() {
  shot || return 1
  read -r x y < <(convert "$work/screen.png" -crop 400x600+400+0 +repage txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $5 >= 90 && $5 > 2 * $3 {
        if (n++ == 0 || $1 < x0) x0 = $1; if ($1 > x1) x1 = $1
        if (n == 1 || $2 < y0) y0 = $2; if ($2 > y1) y1 = $2
      } END { if (n) printf "%d %d\n", 400 + (x0 + x1) / 2, (y0 + y1) / 2 }')
  [[ -n ${x:-} ]]
}
clipboard() { in_ns env DISPLAY="$display" timeout 5 xclip -o -selection clipboard >"$kept" 2>/dev/null; }
holds_report() { clipboard && grep -q '^tesk report: tesk ' "$kept"; }
# Press and release a moment apart, so that a window drawing slowly (a sanitizer build on a busy
# machine) sees the press on a frame of its own; a click it missed is given again.
copied=0 found=0
for click in 1 2 3; do
  find_button || continue
  found=1
  echo "the \"Copy report\" button is at $x,$y"
  in_x xdotool mousemove "$x" "$y"
  sleep 0.5
  in_x xdotool mousedown 1
  sleep 0.2
  in_x xdotool mouseup 1
  if wait_for 10 holds_report; then
    copied=1
    break
  fi
done
if ((!found)); then
  fail "a \"Copy report\" button is drawn in the right half of the window"
elif ((!copied)); then
  fail "after the click the clipboard holds the report; it holds: $(head -c 300 "$kept" 2>/dev/null)"
else
  echo "ok: after the click the clipboard holds the report (kept in $kept)"
  for expected in "Server: 127.0.0.1:$server_port at 127.0.0.1:$server_port" 'Status: connected (' \
    'Server name: tesk window world' 'Keep awake: ' '  server reachable ('; do
    grep -qF -- "$expected" "$kept" && echo "ok: the report says \"$expected\"" ||
      fail "the report says \"$expected\""
  done
fi

stop_companion "SIGTERM closes the window with exit status 0"

if ((failures)); then
  echo "--- companion output"
  cat "$work/companion.log"
  echo "--- clipboard"
  cat "$kept" 2>/dev/null
  exit 1
fi
