// The address in a system socket address (sockaddr), as both interface walks read it.
#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp> // the system's socket types, on every platform

#include <cstring>
#include <optional>

namespace tesk::net {

// An IPv4 or IPv6 address (IPv6 with its scope); nullopt for any other family or none.
inline std::optional<asio::ip::address> address_of(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  asio::ip::udp::endpoint endpoint;
  if (address->sa_family == AF_INET) {
    std::memcpy(endpoint.data(), address, sizeof(sockaddr_in));
  } else if (address->sa_family == AF_INET6) {
    std::memcpy(endpoint.data(), address, sizeof(sockaddr_in6));
  } else {
    return std::nullopt;
  }
  return endpoint.address();
}

} // namespace tesk::net
