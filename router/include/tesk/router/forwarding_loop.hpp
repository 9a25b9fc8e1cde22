// Guard against a server address that leads back to the relay's own listen socket:
// every datagram would open a session that forwards to the relay again, without end.
#pragma once

#include "tesk/base/error.hpp"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <span>
#include <string>

namespace tesk::router {

// True when datagrams sent to `upstream` would arrive at a socket bound on `listen`:
// same port, and the upstream address is the listen address, or, for a wildcard listen
// address, loopback, the wildcard or one of `own_addresses`.
bool points_back_at_listener(const asio::ip::udp::endpoint& listen,
                             const asio::ip::udp::endpoint& upstream,
                             std::span<const asio::ip::address> own_addresses);

// "server address {} points back at this relay's own port; relaying would loop".
std::string forwarding_loop_text(const asio::ip::udp::endpoint& upstream);

// points_back_at_listener with this machine's interface addresses; the error's text is
// forwarding_loop_text(upstream).
Result<void> check_forwarding_loop(const asio::ip::udp::endpoint& listen,
                                   const asio::ip::udp::endpoint& upstream);

} // namespace tesk::router
