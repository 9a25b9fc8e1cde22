// What the platforms' interface lists share: an interface address's subnet.
#include "interfaces.hpp"

namespace tesk::net {

InterfaceAddress interface_subnet(const asio::ip::address& address,
                                  std::optional<unsigned> mask_prefix_length) {
  const unsigned host_route = address.is_v4() ? 32 : 128;
  return {address, mask_prefix_length.value_or(host_route)};
}

} // namespace tesk::net
