// What the platforms' interface walks share: an interface address's prefix.
#include "tesk/net/interfaces.hpp"

namespace tesk::net {

unsigned interface_prefix(const asio::ip::address& address,
                          std::optional<unsigned> mask_prefix_length) {
  const unsigned host_route = address.is_v4() ? 32 : 128;
  return mask_prefix_length.value_or(host_route);
}

} // namespace tesk::net
