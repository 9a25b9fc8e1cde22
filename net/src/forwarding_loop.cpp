// Whether an upstream would send datagrams back to this relay, or is not a unicast address.
#include "tesk/net/forwarding_loop.hpp"

#include "tesk/net/address.hpp"

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tesk::net {
namespace {

// Scope ids differ between otherwise equal link-local addresses from different sources.
bool same_address(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v6() && b.is_v6()) return a.to_v6().to_bytes() == b.to_v6().to_bytes();
  return a == b;
}

constexpr unsigned short DISCARD_PORT = 9; // any port serves; nothing is sent to it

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
  // Without the interface list, loopback and the wildcard are still caught.
  std::vector<Subnet> networks;
  if (auto own = own_subnets()) networks = std::move(*own);
  return check_forwarding_loop(listen, upstream, networks);
}

Result<void> check_forwarding_loop(const asio::ip::udp::endpoint& listen,
                                   const asio::ip::udp::endpoint& upstream,
                                   std::span<const Subnet> own_networks) {
  std::vector<asio::ip::address> own;
  own.reserve(own_networks.size());
  for (const auto& entry : own_networks)
    own.push_back(entry.network);
  if (points_back_at_listener(listen, upstream, own)) return fail(forwarding_loop_text(upstream));
  const auto target = unmapped(upstream.address());
  if (listen.port() == upstream.port() && is_this_host(target)) {
    const std::array<asio::ip::address, 1> itself{target};
    if (points_back_at_listener(listen, upstream, itself))
      return fail(forwarding_loop_text(upstream));
  }
  return {};
}

bool is_this_host(const asio::ip::address& any) {
  const auto address = unmapped(any);
  if (address.is_loopback()) return true;
  if (address.is_unspecified() || address.is_multicast()) return false;
  if (address.is_v4() && address.to_v4() == asio::ip::address_v4::broadcast()) return false;
  const auto family = address.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6();
  asio::io_context context;
  std::error_code error;
  {
    asio::ip::udp::socket bound(context);
    bound.open(family, error);
    if (!error) bound.bind({address, 0}, error);
    if (error) return false;
  }
  // Where a socket may bind to any address (Linux's ip_nonlocal_bind, IP_FREEBIND, Wine),
  // the bind alone proves nothing: the system routes to its own address from that address.
  asio::ip::udp::socket routed(context);
  routed.open(family, error);
  if (!error) routed.connect({address, DISCARD_PORT}, error); // a UDP connect sends nothing
  if (error) return false;
  const auto source = routed.local_endpoint(error).address();
  return !error && same_address(unmapped(source), address);
}

std::string non_unicast_kind(const asio::ip::address& any, std::span<const Subnet> networks) {
  const auto address = unmapped(any);
  if (address.is_multicast()) return "a multicast address";
  if (address.is_unspecified()) return "the unspecified address";
  if (!address.is_v4()) return {};
  const auto v4 = address.to_v4();
  if (v4 == asio::ip::address_v4::broadcast()) return "the broadcast address";
  if ((v4.to_uint() >> 24) == 0) return "in 0.0.0.0/8";
  for (const auto& network : networks) {
    const auto own = unmapped(network.network);
    // A /31 or /32 has no broadcast address.
    if (!own.is_v4() || network.prefix_length > 30 || network.prefix_length < 8) continue;
    const auto host_bits = (std::uint32_t{1} << (32 - network.prefix_length)) - 1;
    if ((own.to_v4().to_uint() | host_bits) == v4.to_uint() && network.contains(v4))
      return "a subnet's broadcast address";
  }
  return {};
}

std::string non_unicast_kind(const asio::ip::address& address) {
  std::vector<Subnet> networks;
  if (auto own = own_subnets()) networks = std::move(*own);
  return non_unicast_kind(address, networks);
}

} // namespace tesk::net
