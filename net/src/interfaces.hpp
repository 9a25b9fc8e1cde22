// This PC's own interface addresses, read from the operating system.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/net/local_network.hpp"

#include <optional>
#include <vector>

namespace tesk::net {

// One address of one interface, with the prefix length of its subnet.
using InterfaceAddress = Subnet;

// Every IPv4 and IPv6 address of every interface that is up. An address reported without a
// netmask counts as a host route (/32, /128). Error: "listing network interfaces".
Result<std::vector<InterfaceAddress>> interface_addresses();

// One interface address with the prefix length of its netmask; a missing netmask makes a
// host route, never a prefix that holds every address.
InterfaceAddress interface_subnet(const asio::ip::address& address,
                                  std::optional<unsigned> mask_prefix_length);

} // namespace tesk::net
