// Socket addresses in their usual text form: a.b.c.d:port or [v6]:port.
#pragma once

#include <asio/ip/udp.hpp>

#include <string>

namespace tesk::router {

std::string to_string(const asio::ip::udp::endpoint& endpoint);

} // namespace tesk::router
