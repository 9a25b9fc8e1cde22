// The pure choices of a NetherNet join: which way consoles' offers go now, the Activity line for
// that way, the advert of the server's own LAN port, and where a join's media relay sends. No
// sockets: each is a function of its arguments.
#pragma once

#include "nethernet/join_monitor.hpp"
#include "tesk/core/server_advert.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/sdp.hpp"
#include "tesk/proto/server_data.hpp"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tesk::core {

struct BridgeTarget {
  JoinTarget http;                                // where offers are POSTed
  asio::ip::address server;                       // the server's resolved address
  std::uint16_t lan_port = proto::DISCOVERY_PORT; // the server's NetherNet LAN port
  // This PC's own discovery socket: never a LAN port to signal to.
  asio::ip::udp::endpoint discovery{asio::ip::address_v4::any(), proto::DISCOVERY_PORT};
};

// One console's join: who it is, which connection its signals name, where answers go, and the
// id of this host that it signals to (the one it discovered; answers go out under it).
struct JoinAttempt {
  std::uint64_t console_id = 0;
  std::uint64_t connection_id = 0;
  asio::ip::udp::endpoint console;
  std::uint64_t host_id = 0;
};

// Which way consoles' offers go now: over HTTP while `GET /v1/join` answers with a 2xx, else to
// the server's LAN port while it answers discovery, else nowhere.
enum class JoinWay { none, http, lan_port };
JoinWay join_way(const ServiceState& state);

// The Activity line for a new way: which way (HTTP or HTTPS, as the status came, or the server's
// LAN port) with the address joins go to, or that joins stopped because neither takes offers.
std::string join_way_line(JoinWay way, const ServiceState& state, const BridgeTarget& target);

// The advert of a server's own ServerData, as its LAN port answered.
ServerAdvert lan_port_advert(const proto::ServerData& data);

// Where the media relay of a join sends: the answer's first UDP candidate with a public address
// (IPv4 first); when there is none, the server's own address with the port of the first private
// one (`private_only` set). nullopt without any UDP candidate.
struct JoinUpstream {
  asio::ip::udp::endpoint endpoint;
  bool private_only = false;
};
std::optional<JoinUpstream> choose_upstream(std::span<const proto::IceCandidate> candidates,
                                            const asio::ip::address& server);

} // namespace tesk::core
