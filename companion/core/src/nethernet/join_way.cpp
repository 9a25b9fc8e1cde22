// The pure choices of a NetherNet join.
#include "nethernet/join_way.hpp"

#include "tesk/base/remote_text.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/local_network.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tesk::core {
namespace {

using asio::ip::udp;

// Decides, from the arguments alone, how a join travels and where its media goes. The service
// state gives the way, HTTP before the LAN port, and join_way_line words that choice with the
// target's address. choose_upstream sorts an answer's candidates with is_public, which counts out
// unspecified, multicast and local addresses. The advert conversion cleans the server's texts
// before they are stored or shown.
bool is_public(const asio::ip::address& address) {
  return !address.is_unspecified() && !address.is_multicast() && !net::is_local_sender(address, {});
}

} // namespace

JoinWay join_way(const ServiceState& state) {
  // An unset nethernet counts as no. HTTP is tested first, so it wins when the LAN port answers as
  // well.
  if (state.nethernet.value_or(false)) return JoinWay::http;
  if (state.lan_port_advert) return JoinWay::lan_port;
  return JoinWay::none;
}

std::string join_way_line(JoinWay way, const ServiceState& state, const BridgeTarget& target) {
  switch (way) {
  case JoinWay::http: {
    // Only an IPv6 literal holds a colon, and it needs brackets to keep its last group apart from
    // the port: host ::1 with port 80 prints as [::1]:80.
    const bool v6 = target.http.host.find(':') != std::string::npos;
    return fmt::format("NetherNet joins go over {} to {}{}{}:{}",
                       state.join_secure.value_or(false) ? "HTTPS" : "HTTP", v6 ? "[" : "",
                       target.http.host, v6 ? "]" : "", target.http.port);
  }
  case JoinWay::lan_port:
    return fmt::format("NetherNet joins go over the server's LAN port {}",
                       net::to_string(udp::endpoint(target.server, target.lan_port)));
  case JoinWay::none:
    break;
  }
  return "NetherNet joins stopped: the server takes no offers over HTTP or its LAN port";
}

// Player counts are signed in ServerData, so negative ones are raised to 0 before the cast; -1
// would otherwise become 4294967295.
ServerAdvert lan_port_advert(const proto::ServerData& data) {
  return ServerAdvert{.name = clean_remote_text(data.server_name),
                      .protocol = data.protocol,
                      .version = clean_remote_text(data.game_version),
                      .level = clean_remote_text(data.level_name),
                      .players = static_cast<std::uint32_t>(std::max(data.players, 0)),
                      .max_players = static_cast<std::uint32_t>(std::max(data.max_players, 0)),
                      .game_type = data.game_type};
}

std::optional<JoinUpstream> choose_upstream(std::span<const proto::IceCandidate> candidates,
                                            const asio::ip::address& server) {
  std::optional<JoinUpstream> private_one;
  std::optional<JoinUpstream> public_v6;
  for (const auto& candidate : candidates) {
    std::string transport = candidate.transport;
    // Lowercased so that "UDP" and "udp" both match. The lambda takes unsigned char because
    // tolower is undefined for negative char values.
    std::ranges::transform(transport, transport.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (transport != "udp" || candidate.port == 0) continue;
    std::error_code error;
    const auto address = asio::ip::make_address(candidate.address, error);
    if (error) continue; // an mDNS name: nothing to send to
    if (!is_public(address)) {
      // Only the port of the candidate is kept, joined to the server address that this PC already
      // uses. Later private candidates do not replace the first.
      if (!private_one) private_one = JoinUpstream{udp::endpoint(server, candidate.port), true};
      continue;
    }
    // A public IPv4 candidate ends the search at once, even after an IPv6 or private one was
    // noted. With private, public IPv6 and public IPv4 in that order, the third is returned;
    // without the third, the second.
    if (address.is_v4()) return JoinUpstream{udp::endpoint(address, candidate.port), false};
    if (!public_v6) public_v6 = JoinUpstream{udp::endpoint(address, candidate.port), false};
  }
  if (public_v6) return public_v6;
  return private_one;
}

} // namespace tesk::core
