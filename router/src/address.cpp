#include "tesk/router/address.hpp"

namespace tesk::router {

std::string to_string(const asio::ip::udp::endpoint& endpoint) {
  const auto port = std::to_string(endpoint.port());
  if (endpoint.address().is_v6()) return "[" + endpoint.address().to_string() + "]:" + port;
  return endpoint.address().to_string() + ":" + port;
}

} // namespace tesk::router
