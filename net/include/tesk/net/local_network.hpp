// Which senders the relay accepts: only machines on the local network, so that a PC with
// a public interface never relays for strangers.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/net/interfaces.hpp"

#include <asio/ip/address.hpp>

#include <span>
#include <vector>

namespace tesk::net {

// An address block such as 192.168.1.0/24.
struct Subnet {
  asio::ip::address network;
  unsigned prefix_length = 0; // bits

  [[nodiscard]] bool contains(const asio::ip::address& address) const;
};

// Bits: the shortest prefix of an own network that the sender filter trusts.
inline constexpr unsigned MIN_OWN_PREFIX = 8;

// True for loopback, the private ranges 10/8, 172.16/12 and 192.168/16, link-local
// 169.254/16, shared address space 100.64/10 (IPv6: ::1, fe80::/10, fc00::/7), and any
// address inside one of `own_subnets` whose prefix is at least MIN_OWN_PREFIX bits long.
// IPv4-mapped IPv6 addresses count as IPv4.
bool is_local_sender(const asio::ip::address& sender, std::span<const Subnet> own_subnets);

// The subnets of `interfaces`: every address with its prefix length, loopback included.
std::vector<Subnet> subnets_of(std::span<const InterfaceAddress> interfaces);

// This PC's own subnets, as the relay reads them for `own_subnets`: subnets_of this PC's
// interfaces that are up. A system call. Error: "listing network interfaces".
Result<std::vector<Subnet>> own_subnets();

} // namespace tesk::net
