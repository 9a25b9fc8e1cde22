#include "tesk/router/forwarding_loop.hpp"

#include "interfaces.hpp"
#include "tesk/router/address.hpp"

#include <fmt/format.h>

#include <vector>

namespace tesk::router {
namespace {

// Scope ids differ between otherwise equal link-local addresses from different sources.
bool same_address(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v6() && b.is_v6()) return a.to_v6().to_bytes() == b.to_v6().to_bytes();
  return a == b;
}

} // namespace

bool points_back_at_listener(const asio::ip::udp::endpoint& listen,
                             const asio::ip::udp::endpoint& upstream,
                             std::span<const asio::ip::address> own_addresses) {
  if (listen.port() == 0 || listen.port() != upstream.port()) return false;
  const auto target = unmapped(upstream.address());
  const auto bound = unmapped(listen.address());

  if (!bound.is_unspecified()) {
    if (same_address(target, bound)) return true;
    // Datagrams to the wildcard address reach the loopback interface.
    return target.is_unspecified() && bound.is_loopback() && target.is_v4() == bound.is_v4();
  }
  // An IPv4 wildcard socket never sees IPv6 datagrams; an IPv6 one may see both.
  if (bound.is_v4() && target.is_v6()) return false;
  if (target.is_loopback() || target.is_unspecified()) return true;
  for (const auto& own : own_addresses) {
    if (same_address(target, unmapped(own))) return true;
  }
  return false;
}

std::string forwarding_loop_text(const asio::ip::udp::endpoint& upstream) {
  return fmt::format("server address {} points back at this relay's own port; relaying would loop",
                     to_string(upstream));
}

Result<void> check_forwarding_loop(const asio::ip::udp::endpoint& listen,
                                   const asio::ip::udp::endpoint& upstream) {
  std::vector<asio::ip::address> own;
  // Without the interface list, loopback and the wildcard are still caught.
  if (auto interfaces = interface_addresses()) {
    for (const auto& entry : *interfaces)
      own.push_back(entry.network);
  }
  if (points_back_at_listener(listen, upstream, own)) return fail(forwarding_loop_text(upstream));
  return {};
}

} // namespace tesk::router
