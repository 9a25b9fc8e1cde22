// lan_addresses() on POSIX systems: getifaddrs, and on Linux /proc/net/route for the interface
// of the default route.

#include "tesk/net/lan_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace tesk::net {
namespace {

// The interface whose route has destination 0.0.0.0 and mask 0; empty when there is none or the
// table cannot be read (systems without /proc).
std::string default_route_interface() {
  // If the file cannot be opened, both reads fail, the loop never runs and the result is empty.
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

std::string cleaned(const char* name) {
  std::string out;
  // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
  // negative and dropped as control characters. The name must not be null.
  for (const char* c = name; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) out.push_back(*c);
  return out;
}

} // namespace

Result<std::vector<LanAddress>> lan_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return fail(std::error_code(errno, std::system_category()), "listing network interfaces");
  }
  // Frees the list on every way out; the entries read below belong to it.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  const auto default_interface = default_route_interface();

  std::vector<LanAddress> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may report an interface without an address, so the null test has to precede the
    // family test on the next line.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    if (entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_in v4{};
    std::memcpy(&v4, entry->ifa_addr, sizeof v4);
    std::array<unsigned char, 4> bytes{};
    // sin_addr is in network byte order, which is also the order address_v4 takes its bytes in, so
    // nothing is swapped.
    std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
    auto name = cleaned(entry->ifa_name);
    const bool is_virtual = looks_virtual(name) || (entry->ifa_flags & IFF_POINTOPOINT) != 0;
    // Without the empty test, an interface with an empty name would be marked as the default route
    // when none was found.
    out.push_back({.address = asio::ip::address_v4(bytes),
                   .adapter = name,
                   .default_route = !default_interface.empty() && name == default_interface,
                   .virtual_adapter = is_virtual});
  }
  return order_lan_addresses(std::move(out));
}

} // namespace tesk::net
