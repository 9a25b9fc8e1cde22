#!/usr/bin/env bash
# tesk-companion in a real window while two consoles search for games: a virtual X server, a real
# Bedrock server on loopback and two consoles (127.0.0.2 and 127.0.0.3) in a network namespace of
# the test's own. The status grid's "Searches from consoles" row changes from "none yet" to
# "2 consoles, ..." once they have pinged; the screenshot with the two consoles is kept.
#   window_searches.sh COMPANION OUTPUT_DIR
set -uo pipefail

companion=$1 output=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
discover=$root/e2e/peers/discover.js
server_port=19133
before=$output/companion-window-no-search.png
screenshot=$output/companion-window-searches.png

source "$here/../../tests/netns.sh"
source "$here/window_session.sh"
netns_start tesk-window-searches
start_server_and_display --name 'tesk window world'
start_companion "127.0.0.1:$server_port" "$work/companion.log"

wait_for 30 in_x xdotool search --name '^tesk companion$' ||
  fail "a window named \"tesk companion\" appears"
shot() { in_x import -window root "$1"; }
green_dot() { shot "$before" && (($(convert "$before" txt:- | grep -ci '#40B460') > 0)); }
wait_for 20 green_dot || fail "the window shows the server as connected (green dot)"
sleep 1 # a few more frames of the same state

# The band of the grid's last row, "Searches from consoles", below the Transport row and above the
# keep-awake switch (the 800x600 screen, the window's default size and fonts).
band() { convert "$1" -crop "$row_band" +repage "$2"; }
row_band=800x28+0+170

for console in 127.0.0.2 127.0.0.3; do
  in_ns node "$discover" --target 127.0.0.1 --bind "$console" --timeout 3000 >>"$work/consoles.log" 2>&1 ||
    fail "console $console gets the server's answer through the relay"
done
sleep 2.5 # the diagnosis task's period, then a frame
shot "$screenshot" || fail "a screenshot with two consoles searching"
band "$before" "$work/before-band.png"
band "$screenshot" "$work/after-band.png"
changed=$(compare -metric AE "$work/before-band.png" "$work/after-band.png" null: 2>&1 | cut -d' ' -f1)
if [[ "${changed:-0}" =~ ^[0-9]+$ ]] && ((changed > 200)); then
  echo "ok: the searches row changes once two consoles have searched ($changed pixels), screenshot $screenshot"
else
  fail "the searches row changes once two consoles have searched (${changed:-none} pixels); screenshot $screenshot"
fi

stop_companion "SIGTERM closes the window with exit status 0"

if ((failures)); then
  echo "--- companion output"
  cat "$work/companion.log"
  echo "--- consoles"
  cat "$work/consoles.log"
  exit 1
fi
