// The status a NetherNet server answers to `GET /v1/join`: a small JSON object, decoded here
// without I/O.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tesk::proto {

// The server's own description of itself. Texts are as the server wrote them (not cleaned).
struct JoinStatus {
  std::string name;
  std::int32_t protocol = 0;
  std::string version;
  std::string level;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
  std::int32_t game_type = 0; // 0 survival, 1 creative, 2 adventure
  bool operator==(const JoinStatus&) const = default;
};

// Decodes the body of a 2xx answer to `GET /v1/join`: a JSON object with `name`, `protocol`,
// `version`, `level`, `players`, `maxPlayers` and `gameType`. A member that is missing, of another
// type, or a number out of its field's range keeps the field's empty value; members beyond these
// are ignored. Fails, with the system's own text, on an empty body ("empty join status"), on text
// that is no JSON ("join status is not JSON: {}", the parser's text) and on JSON that is no object
// ("join status is not a JSON object").
std::expected<JoinStatus, std::string> decode_join_status(std::string_view body);

} // namespace tesk::proto
