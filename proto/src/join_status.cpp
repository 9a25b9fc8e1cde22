// Decoding the `/v1/join` JSON with nlohmann-json, leniently per member.
#include "tesk/proto/join_status.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace tesk::proto {

namespace {

using nlohmann::json;

// A missing key or a value of another type, null included, leaves the field as it was, so the
// caller's default stands.
void read_text(const json& object, const char* key, std::string& field) {
  const auto found = object.find(key);
  if (found != object.end() && found->is_string()) field = found->get<std::string>();
}

// Whole numbers only (a JSON 3.0 is a float to the parser and does not count), within `Int`'s
// range.
template <class Int> void read_number(const json& object, const char* key, Int& field) {
  const auto found = object.find(key);
  if (found == object.end()) return;
  // Must be tested first, since is_number_integer is also true for unsigned values. The parser
  // stores whole numbers without a minus sign as unsigned, so negatives take the second branch.
  // Out-of-range values are dropped, not wrapped: for a 32-bit signed Int, 2147483648 leaves the
  // field alone.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      field = static_cast<Int>(value);
  } else if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        value <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      field = static_cast<Int>(value);
  }
}

} // namespace

// Fails only for an empty body, broken JSON or a top level that is not an object. `{}` succeeds
// with every member at its default, so success does not show that the server sent any given
// member.
std::expected<JoinStatus, std::string> decode_join_status(std::string_view body) {
  if (body.empty()) return std::unexpected("empty join status");
  json parsed;
  try {
    parsed = json::parse(body);
  } catch (const json::parse_error& e) {
    return std::unexpected(std::string("join status is not JSON: ") + e.what());
  }
  if (!parsed.is_object()) return std::unexpected("join status is not a JSON object");

  JoinStatus status;
  read_text(parsed, "name", status.name);
  read_number(parsed, "protocol", status.protocol);
  read_text(parsed, "version", status.version);
  read_text(parsed, "level", status.level);
  read_number(parsed, "players", status.players);
  read_number(parsed, "maxPlayers", status.max_players);
  read_number(parsed, "gameType", status.game_type);
  return status;
}

} // namespace tesk::proto
