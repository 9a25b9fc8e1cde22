// Which server to relay to, and its one resolved address (shared by both programs).
#pragma once

#include "tesk/base/error.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

// UDP, all IPv4 interfaces: Bedrock's usual port, which is also the default server's port.
inline constexpr unsigned short LISTEN_PORT = 19132;

// "<TESK_DEFAULT_SERVER>:19132" (LISTEN_PORT), fixed at build time.
std::string default_server_text();

// The first source that yields a value: the first argument (even empty), TESK_SERVER
// when set and valid UTF-8 (even empty), else the default.
std::string choose_server_text(std::optional<std::string_view> first_argument,
                               std::optional<std::string_view> tesk_server_env);

// Numeric socket addresses without lookup; otherwise split at the last colon and ask the
// resolver; the first address wins. An IPv4-mapped IPv6 address comes back as IPv4. Errors:
// "resolving server {}" over the cause, or "{} resolved to no address"; a multicast,
// broadcast, 0.0.0.0/8 or other non-unicast address is refused with the cause "server
// address {} is {}; the relay needs a unicast address".
Result<asio::ip::udp::endpoint> resolve_server(std::string_view server_text);

// The host name and port of a server text, for looking the name up again while tesk runs;
// nullopt for an address literal ("a.b.c.d:port", "[v6]:port"), which is never looked up, and
// for a text that is not host:port.
struct ServerName {
  std::string host; // as written, e.g. "mc.home.test"
  std::string port; // digits
  friend bool operator==(const ServerName&, const ServerName&) = default;
};
std::optional<ServerName> server_name(std::string_view server_text);

// Looks `name` up and gives every address found, in the resolver's order: the system's resolver
// in the service, a stand-in in tests.
using ServerLookup =
    std::function<asio::awaitable<Result<std::vector<asio::ip::udp::endpoint>>>(ServerName name)>;

// The addresses of a lookup that the relay can use, in their order: IPv4-mapped IPv6 ones as
// IPv4, and unicast ones only (as resolve_server takes them).
std::vector<asio::ip::udp::endpoint>
usable_endpoints(const std::vector<asio::ip::udp::endpoint>& found);

// 0.0.0.0:19132
asio::ip::udp::endpoint listen_address();

} // namespace tesk::core
