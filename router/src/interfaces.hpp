// This PC's own interface addresses, read from the operating system.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/router/local_network.hpp"

#include <vector>

namespace tesk::router {

// One address of one interface, with the prefix length of its subnet.
using InterfaceAddress = Subnet;

// Every IPv4 and IPv6 address of every interface that is up. Error: "listing network
// interfaces".
Result<std::vector<InterfaceAddress>> interface_addresses();

} // namespace tesk::router
