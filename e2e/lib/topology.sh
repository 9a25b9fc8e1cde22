# The home network in a box, built from network namespaces (sourced by e2e/run.sh).
#
#   console1 192.168.50.11 ─┐
#   console2 192.168.50.12 ─┼─ br0 192.168.50.1 [pc] wan0 198.18.0.1 ── 198.18.0.2 [server]
#                                                                         203.0.113.10  game server
#                                                                         198.51.100.7  a host on the internet
#                                                                         192.168.60.1 ── guest 192.168.60.11
#
# The guest is a console on another network (a guest Wi-Fi behind another router): its broadcasts
# stay on that network.
# The pc reaches the server's public-looking addresses by routing over its second link; nothing is
# forwarded anywhere (every namespace talks only as an endpoint), so ip_forward stays off.

NS_PREFIX=${TESK_NS_PREFIX:-tesk-e2e-} # another prefix (at most 12 characters) keeps a second box apart
NS_CONSOLE1=${NS_PREFIX}console1
NS_CONSOLE2=${NS_PREFIX}console2
NS_PC=${NS_PREFIX}pc
NS_SERVER=${NS_PREFIX}server
NS_GUEST=${NS_PREFIX}guest

LAN_PREFIX=192.168.50
PC_LAN=$LAN_PREFIX.1
CONSOLE1_IP=$LAN_PREFIX.11
CONSOLE2_IP=$LAN_PREFIX.12
WAN_NET=198.18.0.0/30 # not a private range: the relay trusts it only as the pc's own subnet
PC_WAN=198.18.0.1
SERVER_WAN=198.18.0.2
SERVER_IP=203.0.113.10
OUTSIDE_IP=198.51.100.7
GUEST_ROUTER=192.168.60.1
GUEST_IP=192.168.60.11

# Removes every namespace of an earlier run (and the resolver override that goes with the pc).
topology_remove() {
  local ns link
  for ns in $(ip netns list | awk '{print $1}' | grep "^${NS_PREFIX}" || true); do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
    ip netns delete "$ns" 2>/dev/null || true
  done
  for link in $(ip -o link show | awk -F': ' '{print $2}' | cut -d@ -f1 | grep "^${NS_PREFIX}" || true); do
    ip link delete "$link" 2>/dev/null || true
  done
  rm -rf "/etc/netns/${NS_PC}"
}

in_ns() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}

topology_create() {
  local ns
  for ns in "$NS_CONSOLE1" "$NS_CONSOLE2" "$NS_PC" "$NS_SERVER" "$NS_GUEST"; do
    ip netns add "$ns"
    in_ns "$ns" ip link set lo up
  done

  # The pc resolves names through a resolver on its own loopback where nothing listens, so a
  # lookup fails at once and never leaves the machine.
  mkdir -p "/etc/netns/${NS_PC}"
  echo "nameserver 127.0.0.1" >"/etc/netns/${NS_PC}/resolv.conf"

  in_ns "$NS_PC" ip link add br0 type bridge
  in_ns "$NS_PC" ip addr add "$PC_LAN/24" dev br0
  in_ns "$NS_PC" ip link set br0 up

  local index=1 console ip
  for console in "$NS_CONSOLE1:$CONSOLE1_IP" "$NS_CONSOLE2:$CONSOLE2_IP"; do
    ns=${console%%:*}
    ip=${console##*:}
    ip link add "${NS_PREFIX}c$index" type veth peer name "${NS_PREFIX}l$index"
    ip link set "${NS_PREFIX}c$index" netns "$ns"
    ip link set "${NS_PREFIX}l$index" netns "$NS_PC"
    in_ns "$ns" ip link set "${NS_PREFIX}c$index" name eth0
    in_ns "$ns" ip addr add "$ip/24" dev eth0
    in_ns "$ns" ip link set eth0 up
    in_ns "$ns" ip route add default via "$PC_LAN"
    in_ns "$NS_PC" ip link set "${NS_PREFIX}l$index" master br0
    in_ns "$NS_PC" ip link set "${NS_PREFIX}l$index" up
    index=$((index + 1))
  done

  ip link add "${NS_PREFIX}wp" type veth peer name "${NS_PREFIX}ws"
  ip link set "${NS_PREFIX}wp" netns "$NS_PC"
  ip link set "${NS_PREFIX}ws" netns "$NS_SERVER"
  in_ns "$NS_PC" ip link set "${NS_PREFIX}wp" name wan0
  in_ns "$NS_SERVER" ip link set "${NS_PREFIX}ws" name wan0
  in_ns "$NS_PC" ip addr add "$PC_WAN/30" dev wan0
  in_ns "$NS_SERVER" ip addr add "$SERVER_WAN/30" dev wan0
  in_ns "$NS_PC" ip link set wan0 up
  in_ns "$NS_SERVER" ip link set wan0 up
  # Every closed port answers with port-unreachable at once, however often it is asked.
  in_ns "$NS_SERVER" sysctl -qw net.ipv4.icmp_ratelimit=0
  in_ns "$NS_SERVER" ip addr add "$SERVER_IP/32" dev lo
  in_ns "$NS_SERVER" ip addr add "$OUTSIDE_IP/32" dev lo
  # The server host answers from its public address, as a server on the internet does.
  in_ns "$NS_SERVER" ip route change "$WAN_NET" dev wan0 src "$SERVER_IP"
  in_ns "$NS_PC" ip route add "$SERVER_IP/32" via "$SERVER_WAN"
  in_ns "$NS_PC" ip route add "$OUTSIDE_IP/32" via "$SERVER_WAN"

  ip link add "${NS_PREFIX}gg" type veth peer name "${NS_PREFIX}gr"
  ip link set "${NS_PREFIX}gg" netns "$NS_GUEST"
  ip link set "${NS_PREFIX}gr" netns "$NS_SERVER"
  in_ns "$NS_GUEST" ip link set "${NS_PREFIX}gg" name eth0
  in_ns "$NS_SERVER" ip link set "${NS_PREFIX}gr" name guest0
  in_ns "$NS_GUEST" ip addr add "$GUEST_IP/24" dev eth0
  in_ns "$NS_SERVER" ip addr add "$GUEST_ROUTER/24" dev guest0
  in_ns "$NS_GUEST" ip link set eth0 up
  in_ns "$NS_SERVER" ip link set guest0 up
  in_ns "$NS_GUEST" ip route add default via "$GUEST_ROUTER"
}
