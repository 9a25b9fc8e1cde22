// What the NetherNet discovery listener advertises for the server: the fields of its
// `/v1/join` status, and the ServerData v7 built from them.
#pragma once

#include "tesk/proto/server_data.hpp"

#include <cstdint>
#include <string>

namespace tesk::core {

struct ServerAdvert {
  std::string name;
  std::int32_t protocol = 0;
  std::string version; // the game version, e.g. "1.26.51"
  std::string level;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
  std::int32_t game_type = 0; // 0 survival, 1 creative, 2 adventure

  bool operator==(const ServerAdvert&) const = default;
};

// The nonce of the advert: `network_id` as 16 lowercase hex digits, zero-padded. The game's
// meaning of the field is disputed (random host text copied into the Login, or the host's
// network id used to merge adverts); this value serves the second reading and is as good as
// any random text for the first.
std::string advert_nonce(std::uint64_t network_id);

// ServerData v7 for `advert`: player counts capped at the largest i32, not editor, not
// hardcore, online auth off and self-signed auth on (as dedicated servers send), connection
// type 4 (LAN signalling for NetherNet), nonce from advert_nonce.
proto::ServerData advert_server_data(const ServerAdvert& advert, std::uint64_t network_id);

} // namespace tesk::core
