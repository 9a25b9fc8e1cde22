// The server text, its resolution into one usable address, and the listen address.
#include "tesk/core/server_address.hpp"

#include "tesk/base/utf8.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/forwarding_loop.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <fmt/format.h>

#include <charconv>
#include <string>

#ifndef TESK_DEFAULT_SERVER_HOST
#error "TESK_DEFAULT_SERVER_HOST must name the built-in default host"
#endif

namespace tesk::core {

namespace {

using asio::ip::udp;

// Turns the server text into an endpoint the relay can send to. resolve_server tries an address
// literal first and falls back on a blocking name lookup; both routes end in usable, which
// converts mapped addresses and refuses anything but unicast. server_name tells whether the text
// holds a name that can be looked up again, and usable_endpoints applies the same address rule to
// a whole list, dropping entries where usable would fail.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits keep the value at 99999 or below, so from_chars cannot overflow and its result
  // needs no check. The range test below then refuses 65536, while 0 and leading zeros such as
  // 00080 pass.
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "a.b.c.d:port" or "[v6]:port", nothing else.
std::optional<udp::endpoint> parse_numeric(std::string_view text) {
  // Splitting at the last colon keeps the colons of an IPv6 host together: [::1]:80 gives host
  // [::1] and port 80.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  auto host = text.substr(0, colon);
  asio::error_code ec;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) return std::nullopt;
    return udp::endpoint(v6, *port);
  }
  // An IPv6 host without brackets also lands here and fails to parse, so it counts as not numeric.
  const auto v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (ec) return std::nullopt;
  return udp::endpoint(v4, *port);
}

Result<std::vector<udp::endpoint>> look_up(std::string_view server_text) {
  const auto colon = server_text.rfind(':');
  if (colon == std::string_view::npos) return fail("no port: expected host:port");
  const auto port_text = server_text.substr(colon + 1);
  if (!parse_port(port_text)) return fail("invalid port number");
  const auto host = server_text.substr(0, colon);
  if (host.empty()) return fail("empty host name");

  // This context is never run: the synchronous resolve blocks the calling thread and needs it only
  // to construct the resolver.
  asio::io_context context;
  udp::resolver resolver(context);
  asio::error_code ec;
  const auto results = resolver.resolve(host, port_text, udp::resolver::numeric_service, ec);
  if (ec) return fail(ec, ec.message());
  std::vector<udp::endpoint> out;
  for (const auto& entry : results)
    out.push_back(entry.endpoint());
  return out;
}

} // namespace

std::string default_server_text() {
  return fmt::format("{}:{}", TESK_DEFAULT_SERVER_HOST, LISTEN_PORT);
}

// A first argument wins even when it is empty or malformed, which leaves the error to resolution.
// An environment value that is not valid UTF-8 is passed over for the default.
std::string choose_server_text(std::optional<std::string_view> first_argument,
                               std::optional<std::string_view> tesk_server_env) {
  if (first_argument) return std::string(*first_argument);
  if (tesk_server_env && is_valid_utf8(*tesk_server_env)) return std::string(*tesk_server_env);
  return default_server_text();
}

// The address as the relay uses it: an IPv4-mapped IPv6 address as plain IPv4 (IPv6
// sockets are IPv6-only on Windows), and only a unicast address: relaying to a multicast
// or broadcast address would deliver the relay's own datagrams back to it.
Result<udp::endpoint> usable(udp::endpoint server, std::string_view server_text) {
  server.address(net::unmapped(server.address()));
  if (const auto kind = net::non_unicast_kind(server.address()); !kind.empty()) {
    Error error(fmt::format("server address {} is {}; the relay needs a unicast address",
                            net::to_string(server), kind));
    return std::unexpected(
        std::move(error).context(fmt::format("resolving server {}", server_text)));
  }
  return server;
}

Result<udp::endpoint> resolve_server(std::string_view server_text) {
  // A literal that is not unicast fails here, without a try at the resolver.
  if (auto numeric = parse_numeric(server_text)) return usable(*numeric, server_text);
  auto found = look_up(server_text);
  if (!found) {
    // The resolver's text is the cause; the system code below it would repeat it.
    Error error(found.error().text());
    return std::unexpected(
        std::move(error).context(fmt::format("resolving server {}", server_text)));
  }
  if (found->empty()) return fail(fmt::format("{} resolved to no address", server_text));
  return usable(found->front(), server_text);
}

std::optional<ServerName> server_name(std::string_view server_text) {
  if (parse_numeric(server_text)) return std::nullopt;
  const auto colon = server_text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto port = server_text.substr(colon + 1);
  if (!parse_port(port)) return std::nullopt;
  return ServerName{std::string(server_text.substr(0, colon)), std::string(port)};
}

// Keeps the order of `found`, since the follower moves to the first entry; the result may be
// empty.
std::vector<udp::endpoint> usable_endpoints(const std::vector<udp::endpoint>& found) {
  std::vector<udp::endpoint> usable;
  for (auto endpoint : found) {
    endpoint.address(net::unmapped(endpoint.address()));
    if (net::non_unicast_kind(endpoint.address()).empty()) usable.push_back(endpoint);
  }
  return usable;
}

udp::endpoint listen_address() {
  return {asio::ip::address_v4::any(), LISTEN_PORT};
}

} // namespace tesk::core
