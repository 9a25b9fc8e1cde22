// The sender filter: whether a datagram's sender is on a local network (a private or link-local
// block, or one of this PC's own subnets of /8 or narrower), and those subnets.
#include "tesk/net/local_network.hpp"

#include "tesk/net/address.hpp"

#include <array>
#include <cstdint>

namespace tesk::net {
namespace {

bool same_prefix(std::span<const unsigned char> a, std::span<const unsigned char> b,
                 unsigned prefix_length) {
  if (a.size() != b.size() || prefix_length > a.size() * 8) return false;
  std::size_t i = 0;
  for (; prefix_length >= 8; prefix_length -= 8, ++i) {
    if (a[i] != b[i]) return false;
  }
  if (prefix_length == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFFu << (8 - prefix_length));
  return (a[i] & mask) == (b[i] & mask);
}

// The blocks that are local whatever this PC's interfaces are.
const std::array<Subnet, 9>& local_blocks() {
  static const std::array<Subnet, 9> blocks{{
      {asio::ip::make_address_v4("127.0.0.0"), 8},
      {asio::ip::make_address_v4("10.0.0.0"), 8},
      {asio::ip::make_address_v4("172.16.0.0"), 12},
      {asio::ip::make_address_v4("192.168.0.0"), 16},
      {asio::ip::make_address_v4("169.254.0.0"), 16},
      {asio::ip::make_address_v4("100.64.0.0"), 10},
      {asio::ip::make_address_v6("::1"), 128},
      {asio::ip::make_address_v6("fe80::"), 10},
      {asio::ip::make_address_v6("fc00::"), 7},
  }};
  return blocks;
}

} // namespace

bool Subnet::contains(const asio::ip::address& address) const {
  const auto candidate = unmapped(address);
  const auto block = unmapped(network);
  if (candidate.is_v4() && block.is_v4()) {
    const auto a = candidate.to_v4().to_bytes();
    const auto b = block.to_v4().to_bytes();
    return same_prefix(a, b, prefix_length);
  }
  if (candidate.is_v6() && block.is_v6()) {
    const auto a = candidate.to_v6().to_bytes();
    const auto b = block.to_v6().to_bytes();
    return same_prefix(a, b, prefix_length);
  }
  return false;
}

bool is_local_sender(const asio::ip::address& sender, std::span<const Subnet> own_subnets) {
  for (const auto& block : local_blocks()) {
    if (block.contains(sender)) return true;
  }
  for (const auto& subnet : own_subnets) {
    // A network wider than /8 is no local network: it would let the world in.
    if (subnet.prefix_length < MIN_OWN_PREFIX) continue;
    if (subnet.contains(sender)) return true;
  }
  return false;
}

std::vector<Subnet> subnets_of(std::span<const InterfaceAddress> interfaces) {
  std::vector<Subnet> out;
  out.reserve(interfaces.size());
  for (const auto& entry : interfaces)
    out.push_back({entry.address, entry.prefix_length});
  return out;
}

Result<std::vector<Subnet>> own_subnets() {
  auto read = interface_addresses();
  if (!read) return std::unexpected(std::move(read.error()));
  return subnets_of(*read);
}

} // namespace tesk::net
