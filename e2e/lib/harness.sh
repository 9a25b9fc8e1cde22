# Background processes, waiting and checking for the end-to-end cases (sourced by e2e/run.sh).

PASSED=0
FAILED=0
FAILED_NAMES=()
PIDS=()

note() { printf '  %s\n' "$*"; }

pass() {
  PASSED=$((PASSED + 1))
  printf '  ok    %s\n' "$*"
}

fail() {
  FAILED=$((FAILED + 1))
  FAILED_NAMES+=("$CASE: $*")
  printf '  FAIL  %s\n' "$*"
}

# check "what" command...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# start VAR NS LOG command...: runs the command in the namespace in the background, output to LOG,
# and stores its PID (ip netns exec execs, so it is the command's own) in VAR.
start() {
  local var=$1 ns=$2 log=$3
  shift 3
  ip netns exec "$ns" "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  PIDS+=("$pid")
  printf -v "$var" '%s' "$pid"
}

# stop PID [SIGNAL]: signals one process started here and waits for it; prints nothing.
stop() {
  local pid=$1 signal=${2:-TERM}
  kill "-$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# alive PID: the process runs (an ended child that nobody has waited for yet does not count).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# wait_status PID [SECONDS]: waits at most SECONDS (default 10) for a process started here to end
# and puts its exit status in STATUS; one that is still running then is killed: STATUS=hung.
# (Not in a command substitution: a subshell cannot wait for this shell's children.)
wait_status() {
  local pid=$1 deadline=$((SECONDS + ${2:-10}))
  while alive "$pid" && ((SECONDS <= deadline)); do sleep 0.1; done
  if alive "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    STATUS=hung
    return
  fi
  STATUS=0
  wait "$pid" || STATUS=$?
}

stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do
    if alive "$pid"; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
  sleep 0.2
  for pid in "${PIDS[@]}"; do
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}

# wait_for_line FILE REGEX SECONDS: true as soon as a line of FILE matches (grep -E).
wait_for_line() {
  local file=$1 regex=$2 deadline=$((SECONDS + $3))
  while ((SECONDS <= deadline)); do
    if grep -qE -- "$regex" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# count_lines FILE REGEX: number of matching lines (0 when none).
count_lines() { grep -cE -- "$2" "$1" 2>/dev/null || true; }

# wait_for_udp NS PORT SECONDS: true once something listens on the UDP port in the namespace.
wait_for_udp() {
  local ns=$1 port=$2 deadline=$((SECONDS + $3))
  while ((SECONDS <= deadline)); do
    if ip netns exec "$ns" ss -Hlun "sport = :$port" | grep -q .; then return 0; fi
    sleep 0.1
  done
  return 1
}

# absent FILE REGEX: no line of FILE matches.
absent() { ! grep -qE -- "$2" "$1" 2>/dev/null; }

# log_time LOG REGEX: seconds since the epoch (with fraction) of the first matching log line.
log_time() {
  local stamp
  stamp=$(grep -m1 -E -- "$2" "$1" | awk '{print $1}')
  [[ -n "$stamp" ]] && date -d "$stamp" +%s.%N
}

# between LOW VALUE HIGH: LOW <= VALUE <= HIGH, as decimal numbers.
between() { awk -v l="$1" -v v="$2" -v h="$3" 'BEGIN { exit !(v != "" && l <= v && v <= h) }'; }

FIGURES=()
figure() {
  FIGURES+=("$*")
  note "$*"
}

# wait_for_count FILE REGEX N SECONDS: at least N lines of FILE match.
wait_for_count() {
  local file=$1 regex=$2 wanted=$3 deadline=$((SECONDS + $4))
  while ((SECONDS <= deadline)); do
    (($(count_lines "$file" "$regex") >= wanted)) && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_text FILE TEXT SECONDS: like wait_for_line, for a fixed text.
wait_for_text() {
  local file=$1 text=$2 deadline=$((SECONDS + $3))
  while ((SECONDS <= deadline)); do
    if grep -qF -- "$text" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
