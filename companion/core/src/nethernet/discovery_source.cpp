// The discovery listener's view of the shared state.
#include "nethernet/discovery_source.hpp"

#include "nethernet/network_id.hpp"

namespace tesk::core {

std::optional<ServerAdvert> discovery_advert(const ServiceState& state) {
  const bool nethernet =
      state.transport == Transport::nethernet || state.transport == Transport::both;
  // The fallback is whatever lan_port_advert holds, so a missing join status does not by itself
  // mean that no advert is returned.
  if (!nethernet || !state.join_status) return state.lan_port_advert;
  const auto& status = *state.join_status;
  return ServerAdvert{.name = status.name,
                      .protocol = status.protocol,
                      .version = status.version,
                      .level = status.level,
                      .players = status.players,
                      .max_players = status.max_players,
                      .game_type = status.game_type};
}

std::uint64_t discovery_network_id(const ServiceState& state, std::uint64_t random_id) {
  // The GUID counts only while the transport is both; with NetherNet alone, advertised_network_id
  // gets nullopt even if server_guid still holds a value.
  const auto guid = state.transport == Transport::both ? state.server_guid : std::nullopt;
  return advertised_network_id(guid, random_id);
}

DiscoverySource discovery_source(std::shared_ptr<const SharedState> state,
                                 std::uint64_t random_id) {
  // Both lambdas share ownership of the state and read it anew on each call, so a changed
  // transport or status shows in the next answer. The message and on_search callbacks keep their
  // null defaults.
  return {
      .advert = [state] { return state->read(discovery_advert); },
      .network_id =
          [state, random_id] {
            return state->read(
                [random_id](const ServiceState& s) { return discovery_network_id(s, random_id); });
          },
      .accepts_sender = LocalNetworkRule{},
  };
}

} // namespace tesk::core
