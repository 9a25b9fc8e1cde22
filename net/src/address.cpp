// Addresses: unmapping IPv4-mapped ones and writing endpoints as text.
#include "tesk/net/address.hpp"

#include <fmt/format.h>

namespace tesk::net {

std::string to_string(const asio::ip::udp::endpoint& endpoint) {
  const auto address = endpoint.address().to_string();
  if (endpoint.address().is_v6()) return fmt::format("[{}]:{}", address, endpoint.port());
  return fmt::format("{}:{}", address, endpoint.port());
}

asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

} // namespace tesk::net
