// lan_addresses() on Windows: GetAdaptersAddresses with gateways; the adapters with a default
// gateway carry the default route.

#include "tesk/net/lan_addresses.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tesk::net {
namespace {

// The adapter's friendly name as UTF-8, without control characters.
std::string utf8_of(const wchar_t* wide) {
  if (wide == nullptr) return {};
  // The first call only measures. With -1 as the length the count includes the terminator, so
  // "LAN" gives 4, an empty string gives 1 and a failure gives 0.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  // Drops the terminator that the conversion wrote, 4 back to 3 for "LAN", so that it does not
  // become part of the string.
  out.resize(static_cast<std::size_t>(size - 1));
  std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  return out;
}

bool has_default_gateway(const IP_ADAPTER_ADDRESSES& adapter) {
  for (auto* gateway = adapter.FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
    const sockaddr* address = gateway->Address.lpSockaddr;
    // One IPv4 gateway is enough; an adapter with only IPv6 gateways does not count.
    if (address != nullptr && address->sa_family == AF_INET) return true;
  }
  return false;
}

} // namespace

Result<std::vector<LanAddress>> lan_addresses() {
  constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                          GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
  ULONG size = 16 * 1024; // bytes; the call asks for more when it needs it
  std::vector<unsigned char> storage;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The status starts as an overflow so that the first pass runs. A call that finds the buffer too
  // small writes the needed size into `size`, and the next pass grows to it. The list can grow
  // between two calls, hence several attempts; an overflow left after the fourth is returned as an
  // error below.
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    storage.resize(size);
    status = ::GetAdaptersAddresses(AF_INET, FLAGS, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  }
  if (status != NO_ERROR) {
    return fail(std::error_code(static_cast<int>(status), std::system_category()),
                "listing network interfaces");
  }

  std::vector<LanAddress> out;
  // The adapter records and the strings and addresses they point to lie inside `storage`, which
  // must not be resized or destroyed during this walk.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
      continue;
    const auto name = utf8_of(adapter->FriendlyName);
    // The description is checked as well because users can rename a connection, which may leave no
    // hint in the friendly name.
    const bool is_virtual = looks_virtual(name) || looks_virtual(utf8_of(adapter->Description)) ||
                            adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL;
    const bool default_route = has_default_gateway(*adapter);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      // The family must be known to be IPv4 before the bytes are copied as a sockaddr_in.
      if (address == nullptr || address->sa_family != AF_INET) continue;
      sockaddr_in v4{};
      std::memcpy(&v4, address, sizeof v4);
      std::array<unsigned char, 4> bytes{};
      std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
      out.push_back({.address = asio::ip::address_v4(bytes),
                     .adapter = name,
                     .default_route = default_route,
                     .virtual_adapter = is_virtual});
    }
  }
  // Public and link-local addresses collected above are removed here, so an adapter that is up can
  // still be absent from the result.
  return order_lan_addresses(std::move(out));
}

} // namespace tesk::net
