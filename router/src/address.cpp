/*
 * Renders a UDP endpoint as text, bracketing by address family.
 */
#include "tesk/router/address.hpp"

#include <fmt/format.h>

namespace tesk::router {

std::string to_string(const asio::ip::udp::endpoint& endpoint) {
  const auto address = endpoint.address().to_string();
  // IPv6 text contains colons itself, so brackets keep the port distinct: ::1 with port 80 gives
  // [::1]:80.
  if (endpoint.address().is_v6()) return fmt::format("[{}]:{}", address, endpoint.port());
  return fmt::format("{}:{}", address, endpoint.port());
}

} // namespace tesk::router
