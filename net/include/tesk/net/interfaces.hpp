// This PC's interfaces, read from the operating system in one walk per platform
// (interfaces_posix.cpp, interfaces_windows.cpp). The sender filter's subnets (local_network.hpp)
// and the LAN addresses shown to the user (lan_addresses.hpp) are portable views of the walk.
#pragma once

#include "tesk/base/error.hpp"

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tesk::net {

// One address of one interface that is up.
struct InterfaceAddress {
  asio::ip::address address;
  unsigned prefix_length = 0; // bits of the subnet; a host route when no netmask was reported
  // The system's name of the interface (Windows: the friendly name) and the adapter's description
  // where the system has one (Windows), in UTF-8 as the system gives them: text from outside,
  // which the views clean before it is shown.
  std::string name;
  std::string description;
  bool loopback = false;       // a loopback interface
  bool point_to_point = false; // PPP, a tunnel: a link to one peer, not a home network
  bool default_route = false;  // the interface of the IPv4 default route
  bool operator==(const InterfaceAddress&) const = default;
};

// Every IPv4 and IPv6 address of every interface that is up. Error: "listing network
// interfaces".
Result<std::vector<InterfaceAddress>> interface_addresses();

// The prefix length to record for an interface address: the netmask's, or a host route (/32,
// /128) when there is none, never a prefix that holds every address.
unsigned interface_prefix(const asio::ip::address& address,
                          std::optional<unsigned> mask_prefix_length);

} // namespace tesk::net
