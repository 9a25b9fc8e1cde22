// Starting the background service, with its periods and what tests stand in for; the handle it
// gives owns it (service_handle.hpp).
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service_handle.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/proto/discovery.hpp"

#include <asio/ip/udp.hpp>

#include <optional>

namespace tesk::core {

// Tests only: what the service otherwise takes from the system. The programs leave it empty.
struct ServiceTestSeams {
  ServerLookup server_lookup = nullptr; // looks the server's name up; empty: the system's resolver
};

// Where the NetherNet discovery listener listens: 0.0.0.0:7551.
inline const asio::ip::udp::endpoint DISCOVERY_LISTEN{asio::ip::address_v4::any(),
                                                      proto::DISCOVERY_PORT};

// Spawns the beacon (relay on `listen`) and the reachability monitor (probes `upstream`).
// Fails only when the runtime cannot be built, with the operating system's text.
Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream);

Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing);

// As above, and with `join` also the join monitor, which asks `join` over HTTP whether the server
// speaks NetherNet, and the NetherNet discovery listener on `discovery` (DISCOVERY_LISTEN,
// 0.0.0.0:7551, for the programs), which answers consoles while it does (discovery_source.hpp).
// A failed bind of `discovery` is reported like the beacon's and leaves the rest running.
// Fails also when the HTTP client cannot be set up.
// With `name` (the server text's host and port; `upstream` is what it resolved to at start), the
// name is looked up again as ServerNameFollower says, and the probe, the relays (the beacon's
// and the game port's) and the NetherNet way follow the server when it moves; `test` may stand in
// for the resolver that looks it up.
Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing,
                                    std::optional<JoinTarget> join,
                                    const asio::ip::udp::endpoint& discovery = DISCOVERY_LISTEN,
                                    std::optional<ServerName> name = std::nullopt,
                                    ServiceTestSeams test = {});

} // namespace tesk::core
