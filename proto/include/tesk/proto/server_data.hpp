// ServerData: the game's description of a LAN world inside a NetherNet discovery Response.
// Encoded as version 7 (what dedicated servers since 1.26.50 send); versions 4, 6 and 7 decode.
#pragma once

#include "tesk/base/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tesk::proto {

inline constexpr std::uint8_t SERVER_DATA_VERSION = 7;
inline constexpr std::int32_t TRANSPORT_LAYER_NETHERNET = 2;
inline constexpr std::int32_t CONNECTION_TYPE_LAN_SIGNALLING = 4;

struct ServerData {
  std::uint8_t version = SERVER_DATA_VERSION;
  std::string server_name;
  std::int32_t protocol = 0; // version 7 only
  std::string game_version;  // version 7 only, e.g. "1.26.51"
  std::string level_name;
  std::int32_t game_type = 0; // 0 survival, 1 creative, 2 adventure
  std::int32_t players = 0;
  std::int32_t max_players = 0;
  bool editor = false;
  bool hardcore = false;
  bool accepts_online_auth = false;      // versions 6 and 7
  bool accepts_self_signed_auth = false; // versions 6 and 7
  std::string nonce;                     // versions 6 and 7
  std::int32_t transport_layer = 0;      // versions 4 and 6 (version 7 has none)
  std::int32_t connection_type = 0;

  bool operator==(const ServerData&) const = default;
};

// Version 7, whatever `version` says: strings as varuint32 length + bytes, protocol, players,
// max players, game type and connection type as zigzag varints, the four flags as bytes.
std::vector<std::uint8_t> encode_server_data(const ServerData& data);

// Versions 4, 6 and 7; a version 4 record may end before its transport layer and connection
// type (both 0 then). Bytes after the last field are ignored. Errors: "ServerData is empty",
// "ServerData version {} is not supported", "ServerData version {} ends inside the {}".
Result<ServerData> decode_server_data(std::span<const std::uint8_t> bytes);

} // namespace tesk::proto
