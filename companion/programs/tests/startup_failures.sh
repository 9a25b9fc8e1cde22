#!/usr/bin/env bash
# tesk-companion's start-up failures as a user meets them: exit status 1 and the report on
# standard error, before any window opens or any socket is bound. Runs in a network namespace
# with only loopback, so that no name lookup leaves the machine.
#   startup_failures.sh COMPANION
set -uo pipefail

companion=$1
here=$(cd "$(dirname "$0")" && pwd)
failures=0
source "$here/../../tests/netns.sh"
netns_start tesk-window-startup

no_port=$'Error: resolving server {}\n\nCaused by:\n    no port: expected host:port'
bad_port=$'Error: resolving server {}\n\nCaused by:\n    invalid port number'

# name | TESK_SERVER ("-" for unset) | arguments (one per |-field) | expected report
# A report ending in "..." has a resolver's own text as its last line, which is only checked
# for being an indented cause.
cases=(
  "empty argument|-|<empty>|${no_port//\{\}/}"
  "empty TESK_SERVER|<empty>||${no_port//\{\}/}"
  "bare host without port|-|play.example.net|${no_port//\{\}/play.example.net}"
  "port 70000|-|play.example.net:70000|${bad_port//\{\}/play.example.net:70000}"
  "port that is not a number|-|play.example.net:port|${bad_port//\{\}/play.example.net:port}"
  "name that does not resolve|-|no-such-host.invalid:19132|Error: resolving server no-such-host.invalid:19132
...
Caused by:
..."
  "the first argument wins over TESK_SERVER|127.0.0.1:19132|play.example.net|${no_port//\{\}/play.example.net}"
  "only the first argument counts|-|play.example.net 127.0.0.1:19132|${no_port//\{\}/play.example.net}"
  "argument that is not UTF-8|127.0.0.1:19132|$'\xff':19132|Error: the server argument is not valid Unicode"
  "no display to open the window on|-|127.0.0.1:19133|Error: GUI failed: X11: The DISPLAY environment variable is missing"
)

for entry in "${cases[@]}"; do
  # The report, the last field, may hold newlines.
  name=${entry%%|*}
  rest=${entry#*|}
  server=${rest%%|*}
  rest=${rest#*|}
  arguments=${rest%%|*}
  expected=${rest#*|}

  env_args=(-u DISPLAY -u WAYLAND_DISPLAY -u TESK_SERVER)
  [[ $server == "-" ]] || env_args+=("TESK_SERVER=${server/<empty>/}")
  argv=()
  if [[ $arguments == "<empty>" ]]; then
    argv=("")
  elif [[ -n $arguments ]]; then
    eval "argv=($arguments)" # the table's own literals, for the non-UTF-8 byte
  fi

  started=$SECONDS
  ip netns exec "$ns" env "${env_args[@]}" NO_COLOR=1 "$companion" "${argv[@]}" \
    >"$work/out" 2>"$work/err"
  status=$?
  report=$(cat "$work/err")

  matches=1
  if [[ $expected == *"..."* ]]; then
    IFS=$'\n' read -r -d '' -a got <"$work/err" # blank lines drop out here
    [[ ${got[0]:-} == "${expected%%$'\n'*}" && ${#got[@]} -eq 3 && ${got[1]} == "Caused by:" &&
      ${got[2]} == "    "?* ]] || matches=0
  else
    [[ $report == "$expected" ]] || matches=0
  fi
  if ((status == 1 && matches)) && ((SECONDS - started < 10)); then
    echo "ok: $name"
  else
    echo "FAIL: $name: exit $status after $((SECONDS - started)) s"
    echo "--- expected"
    echo "$expected"
    echo "--- got"
    echo "$report"
    failures=$((failures + 1))
  fi
done
((failures == 0))
