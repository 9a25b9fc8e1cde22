// interface_addresses() on Windows, through GetAdaptersAddresses.

#include "interfaces.hpp"

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <array>
#include <cstring>
#include <vector>

namespace tesk::net {

Result<std::vector<InterfaceAddress>> interface_addresses() {
  constexpr ULONG FLAGS =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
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
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      if (address->sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, address, sizeof v4);
        std::array<unsigned char, 4> bytes{};
        std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
        out.push_back({asio::ip::address_v4(bytes), unicast->OnLinkPrefixLength});
      } else if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        std::array<unsigned char, 16> bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        out.push_back({asio::ip::address_v6(bytes, v6.sin6_scope_id), unicast->OnLinkPrefixLength});
      }
    }
  }
  return out;
}

} // namespace tesk::net
