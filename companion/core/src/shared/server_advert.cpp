// ServerData for the discovery listener's Responses, and the one place that picks the nonce.
#include "tesk/core/server_advert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tesk::core {
namespace {

// Clamps before the cast, since a count above 2147483647 would turn negative: 3000000000 becomes
// 2147483647, not -1294967296.
std::int32_t capped(std::uint32_t count) {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Zero-padded lower-case hex, at a fixed 16 digits: 42 gives 000000000000002a. The same network id
// gives the same nonce each time.
std::string advert_nonce(std::uint64_t network_id) {
  return fmt::format("{:016x}", network_id);
}

// Names, counts and game type come from the advert; the flags and the connection type are the same
// for every server.
proto::ServerData advert_server_data(const ServerAdvert& advert, std::uint64_t network_id) {
  proto::ServerData data;
  data.server_name = advert.name;
  data.protocol = advert.protocol;
  data.game_version = advert.version;
  data.level_name = advert.level;
  data.players = capped(advert.players);
  data.max_players = capped(advert.max_players);
  data.game_type = advert.game_type;
  data.editor = false;
  data.hardcore = false;
  data.accepts_online_auth = false;
  data.accepts_self_signed_auth = true;
  data.nonce = advert_nonce(network_id);
  data.connection_type = proto::CONNECTION_TYPE_LAN_SIGNALLING;
  return data;
}

} // namespace tesk::core
