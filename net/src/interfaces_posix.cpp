// interface_addresses() on POSIX systems, through getifaddrs.

#include "interfaces.hpp"

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace tesk::net {
namespace {

std::optional<unsigned> prefix_of(const sockaddr* mask) {
  if (mask == nullptr) return std::nullopt;
  unsigned bits = 0;
  if (mask->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, mask, sizeof v4);
    return static_cast<unsigned>(std::popcount(v4.sin_addr.s_addr));
  }
  if (mask->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, mask, sizeof v6);
    for (const auto byte : v6.sin6_addr.s6_addr)
      bits += static_cast<unsigned>(std::popcount(byte));
    return bits;
  }
  return std::nullopt; // a mask of another family says nothing about this address
}

} // namespace

Result<std::vector<InterfaceAddress>> interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return fail(std::error_code(errno, std::system_category()), "listing network interfaces");
  }
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);

  std::vector<InterfaceAddress> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in v4{};
      std::memcpy(&v4, entry->ifa_addr, sizeof v4);
      std::array<unsigned char, 4> bytes{};
      std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
      out.push_back(interface_subnet(asio::ip::address_v4(bytes), prefix_of(entry->ifa_netmask)));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 v6{};
      std::memcpy(&v6, entry->ifa_addr, sizeof v6);
      std::array<unsigned char, 16> bytes{};
      std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
      out.push_back(interface_subnet(asio::ip::address_v6(bytes, v6.sin6_scope_id),
                                     prefix_of(entry->ifa_netmask)));
    }
  }
  return out;
}

} // namespace tesk::net
