// interface_addresses() on POSIX systems, through getifaddrs, and on Linux /proc/net/route for
// the interface of the default route.
//
// Implemented features:
//  [X] every IPv4 and IPv6 address of every interface that is up, with its netmask's prefix
//      (a host route when there is no netmask), IPv6 with its scope
//  [X] loopback and point-to-point interfaces flagged (IFF_LOOPBACK, IFF_POINTOPOINT)
//  [X] the interface of the IPv4 default route, on Linux (/proc/net/route)
// Missing features:
//  [ ] the default route on systems without /proc (BSD, macOS): no interface is marked
//  [ ] adapter descriptions: POSIX systems have none, so `description` stays empty

#include "tesk/net/interfaces.hpp"

#include "socket_address.hpp"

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
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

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

// The interface whose route has destination 0.0.0.0 and mask 0; empty when there is none or the
// table cannot be read (systems without /proc).
std::string default_route_interface() {
  std::ifstream table("/proc/net/route");
  std::string line;
  std::getline(table, line); // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
      continue;
    if (destination == "00000000" && mask == "00000000") return name;
  }
  return {};
}

} // namespace

Result<std::vector<InterfaceAddress>> interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return fail(std::error_code(errno, std::system_category()), "listing network interfaces");
  }
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  const auto default_interface = default_route_interface();

  std::vector<InterfaceAddress> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    const auto address = address_of(entry->ifa_addr);
    if (!address) continue;
    const std::string system_name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    out.push_back(
        {.address = *address,
         .prefix_length = interface_prefix(*address, prefix_of(entry->ifa_netmask)),
         .name = system_name,
         .description = {},
         .loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0,
         .point_to_point = (entry->ifa_flags & IFF_POINTOPOINT) != 0,
         .default_route = !default_interface.empty() && system_name == default_interface});
  }
  return out;
}

} // namespace tesk::net
