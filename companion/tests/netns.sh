# The network namespace of a test that runs the programs in one of its own (needs root). Sourced:
#   netns_start NAME  makes the namespace NAME-<pid> with loopback up ($ns), a fresh folder
#                     ($work) and an empty list $pids of programs started in the background;
#                     on exit it stops those programs and deletes the namespace, its
#                     /etc/netns/ folder and $work.
#   in_ns COMMAND...  runs COMMAND in the namespace, in the foreground (started in the
#                     background, `ip netns exec` itself is the one to start, so that $! is
#                     the program's own pid, not a subshell's).

netns_start() {
  ns=$1-$$
  work=$(mktemp -d)
  pids=()
  trap netns_cleanup EXIT
  ip netns add "$ns" || { echo "cannot create a network namespace (needs root)"; exit 1; }
  ip netns exec "$ns" ip link set lo up
}

netns_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns delete "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns" "$work"
}

in_ns() { ip netns exec "$ns" "$@"; }
