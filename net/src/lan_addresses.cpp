// This PC's LAN addresses as a view of its interfaces: the private ranges, the virtual-adapter
// names and the order shown.
#include "tesk/net/lan_addresses.hpp"

#include "tesk/base/remote_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <tuple>

namespace tesk::net {
namespace {

// Turns the interface list into the LAN addresses to show. lan_addresses reads the interfaces and
// hands them to lan_addresses_of, which drops IPv6 and loopback entries and flags virtual adapters
// by name, description or link type. order_lan_addresses then removes what is not private and
// sorts the rest. No state is kept between calls.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

bool is_private_v4(const asio::ip::address_v4& address) {
  const auto bytes = address.to_bytes();
  // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match: 31 & 0xF0 is
  // 16, but 32 & 0xF0 is 32.
  return bytes[0] == 10 || (bytes[0] == 172 && (bytes[1] & 0xF0) == 16) ||
         (bytes[0] == 192 && bytes[1] == 168);
}

bool looks_virtual(std::string_view name) {
  const auto text = lower(name);
  // Anywhere in the name or description.
  constexpr std::array<std::string_view, 16> words = {
      "vethernet", "hyper-v",   "wsl",        "docker",   "virtualbox", "vmware",
      "vpn",       "wireguard", "tailscale",  "zerotier", "openvpn",    "tap-windows",
      "tunnel",    "virtual",   "anyconnect", "hamachi"};
  if (std::ranges::any_of(words, [&](auto word) { return text.find(word) != std::string::npos; }))
    return true;
  // At the start of a Linux or BSD interface name.
  constexpr std::array<std::string_view, 12> prefixes = {"veth",  "tun",     "tap",  "wg",
                                                         "ppp",   "docker",  "br-",  "virbr",
                                                         "vmnet", "vboxnet", "utun", "zt"};
  // These are too short to search for anywhere in the text: "tun" should match tun0 but not
  // neptune0.
  return std::ranges::any_of(prefixes, [&](auto prefix) { return text.starts_with(prefix); });
}

std::vector<LanAddress> lan_addresses_of(std::span<const InterfaceAddress> interfaces) {
  std::vector<LanAddress> out;
  for (const auto& entry : interfaces) {
    if (!entry.address.is_v4() || entry.loopback) continue;
    // The virtual check reads the name as the system gave it; only the stored copy is cleaned.
    out.push_back({.address = entry.address.to_v4(),
                   .adapter = clean_remote_text(entry.name),
                   .default_route = entry.default_route,
                   .virtual_adapter = looks_virtual(entry.name) ||
                                      looks_virtual(entry.description) || entry.point_to_point});
  }
  return order_lan_addresses(std::move(out));
}

Result<std::vector<LanAddress>> lan_addresses() {
  auto read = interface_addresses();
  if (!read) return std::unexpected(std::move(read.error()));
  return lan_addresses_of(*read);
}

std::vector<LanAddress> order_lan_addresses(std::vector<LanAddress> addresses) {
  std::erase_if(addresses, [](const LanAddress& a) { return !is_private_v4(a.address); });
  std::ranges::sort(addresses, [](const LanAddress& a, const LanAddress& b) {
    return std::tuple(!a.default_route, a.virtual_adapter, a.address.to_uint(), a.adapter) <
           std::tuple(!b.default_route, b.virtual_adapter, b.address.to_uint(), b.adapter);
  });
  return addresses;
}

} // namespace tesk::net
