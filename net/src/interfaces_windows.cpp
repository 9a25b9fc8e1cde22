// interface_addresses() on Windows, through GetAdaptersAddresses with gateways: the adapters with
// an IPv4 default gateway carry the default route.
//
// Implemented features:
//  [X] every IPv4 and IPv6 unicast address of every adapter that is up, with its on-link prefix,
//      IPv6 with its scope
//  [X] the adapter's friendly name and description, from UTF-16 to UTF-8
//  [X] loopback (IF_TYPE_SOFTWARE_LOOPBACK) and point-to-point adapters (PPP, tunnels) flagged
//  [X] the default route: an adapter with an IPv4 gateway
// Missing features:
//  [ ] route metrics: with two adapters that have a gateway both carry the default route

#include "tesk/base/wide_text_windows.hpp"
#include "tesk/net/interfaces.hpp"

#include "socket_address.hpp"

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tesk::net {
namespace {

// The adapter's text as UTF-8.
std::string utf8_of(const wchar_t* wide) {
  if (wide == nullptr) return {};
  return wide_to_utf8(wide).value_or(std::string());
}

bool has_default_gateway(const IP_ADAPTER_ADDRESSES& adapter) {
  for (auto* gateway = adapter.FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
    const sockaddr* address = gateway->Address.lpSockaddr;
    if (address != nullptr && address->sa_family == AF_INET) return true;
  }
  return false;
}

} // namespace

Result<std::vector<InterfaceAddress>> interface_addresses() {
  constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                          GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
  ULONG size = 16 * 1024; // bytes; the call asks for more when it needs it
  std::vector<unsigned char> storage;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    storage.resize(size);
    status = ::GetAdaptersAddresses(AF_UNSPEC, FLAGS, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  }
  if (status != NO_ERROR) {
    return fail(std::error_code(static_cast<int>(status), std::system_category()),
                "listing network interfaces");
  }

  std::vector<InterfaceAddress> out;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    const auto name = utf8_of(adapter->FriendlyName);
    const auto description = utf8_of(adapter->Description);
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    const bool point_to_point = adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL;
    const bool default_route = has_default_gateway(*adapter);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const auto address = address_of(unicast->Address.lpSockaddr);
      if (!address) continue;
      out.push_back({.address = *address,
                     .prefix_length = interface_prefix(*address, unicast->OnLinkPrefixLength),
                     .name = name,
                     .description = description,
                     .loopback = loopback,
                     .point_to_point = point_to_point,
                     .default_route = default_route});
    }
  }
  return out;
}

} // namespace tesk::net
