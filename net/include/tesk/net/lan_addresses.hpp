// This PC's addresses on a home network, the ones a console must share a network with: the
// private IPv4 addresses of interfaces that are up, the one of the default route first, with
// adapters flagged that are virtual (VPN, Hyper-V, WSL, Docker, ...) and often take broadcasts.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/net/interfaces.hpp"

#include <asio/ip/address_v4.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::net {

struct LanAddress {
  asio::ip::address_v4 address;
  std::string adapter;          // the system's name of the interface, through clean_remote_text
  bool default_route = false;   // the interface of the IPv4 default route
  bool virtual_adapter = false; // a VPN, virtual machine or container adapter
  bool operator==(const LanAddress&) const = default;
};

// The LAN addresses among `interfaces`, in the order to show (order_lan_addresses): their private
// IPv4 addresses without loopback, with the adapter's name cleaned (clean_remote_text); an adapter
// counts as virtual when its name or description looks virtual or it is a point-to-point link.
std::vector<LanAddress> lan_addresses_of(std::span<const InterfaceAddress> interfaces);

// lan_addresses_of this PC's interfaces. Error: "listing network interfaces".
Result<std::vector<LanAddress>> lan_addresses();

// True for the private ranges 10/8, 172.16/12 and 192.168/16.
bool is_private_v4(const asio::ip::address_v4& address);

// Whether an interface's name or description names a virtual adapter: Hyper-V ("vEthernet"), WSL,
// Docker, VirtualBox, VMware, VPNs and tunnels (tun, tap, wg, WireGuard, ppp, ...), veth, bridges
// of containers. Case does not matter.
bool looks_virtual(std::string_view name);

// Keeps the private addresses only and puts them in the order to show: default route first, then
// real adapters before virtual ones, then by address and interface name.
std::vector<LanAddress> order_lan_addresses(std::vector<LanAddress> addresses);

} // namespace tesk::net
