// Guard against a server address that leads back to the relay's own listen socket:
// every datagram would open a session that forwards to the relay again, without end.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/net/local_network.hpp"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <span>
#include <string>
#include <vector>

namespace tesk::net {

// True when datagrams sent to `upstream` would arrive at a socket bound on `listen`:
// same port, and the upstream address is the listen address, or, for a wildcard listen
// address, loopback, the wildcard or one of `own_addresses`.
bool points_back_at_listener(const asio::ip::udp::endpoint& listen,
                             const asio::ip::udp::endpoint& upstream,
                             std::span<const asio::ip::address> own_addresses);

// "server address {} points back at this relay's own port; relaying would loop".
std::string forwarding_loop_text(const asio::ip::udp::endpoint& upstream);

// points_back_at_listener with this machine's interface addresses, and the server address
// itself when is_this_host says it is one (an interface that is down is missing from the
// list but still delivers); the error's text is forwarding_loop_text(upstream).
Result<void> check_forwarding_loop(const asio::ip::udp::endpoint& listen,
                                   const asio::ip::udp::endpoint& upstream);

// The same with this machine's interfaces as already read (`own_networks`).
Result<void> check_forwarding_loop(const asio::ip::udp::endpoint& listen,
                                   const asio::ip::udp::endpoint& upstream,
                                   std::span<const Subnet> own_networks);

// non_unicast_kind against the networks given in place of this machine's.
std::string non_unicast_kind(const asio::ip::address& address, std::span<const Subnet> networks);

// True when `address` is a unicast address of this machine: loopback, or an address that a
// socket can be bound to and that the system sends to from itself (so an interface that is
// down still counts, and a system that lets sockets bind to any address does not fool it).
// False for the unspecified, multicast and broadcast addresses.
bool is_this_host(const asio::ip::address& address);

// Empty for a unicast address; otherwise what it is instead: "a multicast address",
// "the broadcast address", "in 0.0.0.0/8", "the unspecified address", "a subnet's
// broadcast address" (of one of this machine's networks). IPv4-mapped addresses count as
// IPv4.
std::string non_unicast_kind(const asio::ip::address& address);

} // namespace tesk::net
