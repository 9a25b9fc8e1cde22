// What the service's discovery listener answers with, read from the shared state: the advert
// of the server's latest `/v1/join` status while the server speaks NetherNet, and one network
// id for the server on both transports.
#pragma once

#include "nethernet/discovery_listener.hpp"
#include "tesk/core/server_advert.hpp"
#include "tesk/core/service_state.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace tesk::core {

// The advert of `state.join_status` while `state.transport` includes NetherNet; nullopt while
// the transport is unknown or RakNet alone, and when the latest 2xx had no readable status
// (as a server with its LAN visibility off answers).
std::optional<ServerAdvert> discovery_advert(const ServiceState& state);

// advertised_network_id with the latest pong's server GUID while the transport is both, else
// `random_id`.
std::uint64_t discovery_network_id(const ServiceState& state, std::uint64_t random_id);

// The listener's source over `state`, with the relay's sender rule. `random_id` comes from
// random_network_id, once for the program's life.
DiscoverySource discovery_source(std::shared_ptr<const SharedState> state, std::uint64_t random_id);

} // namespace tesk::core
