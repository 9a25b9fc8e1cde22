// Socket addresses in their usual text form: a.b.c.d:port or [v6]:port.
#pragma once

#include <asio/ip/udp.hpp>

#include <string>

namespace tesk::net {

std::string to_string(const asio::ip::udp::endpoint& endpoint);

// IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) as the IPv4 addresses they stand for; any
// other address unchanged.
asio::ip::address unmapped(const asio::ip::address& address);

} // namespace tesk::net
