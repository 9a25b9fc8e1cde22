// The server status string a Bedrock server puts into its unconnected pong.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tesk::proto {

// Twelve ';'-separated fields by position; text fields verbatim, numbers by the
// number rule (trimmed, optional '+', decimal, narrowed to the field's width).
struct Motd {
  std::string edition;
  std::string name;
  std::uint32_t protocol = 0;
  std::string version;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
  std::uint64_t server_id = 0;
  std::string level_name;
  std::string game_mode = "Survival";
  std::uint8_t game_mode_id = 0;
  std::uint16_t port_v4 = 19132;
  std::uint16_t port_v6 = 19132;
  // The number at position 10 before narrowing, so that a port above 65535 is not mistaken
  // for the port it wraps to: 19132 when the field is missing, 0 when it is unusable.
  std::uint64_t port_v4_value = 19132;

  // Fails only when the text has fewer than 6 fields:
  // "MOTD has {} fields, need at least 6: {}".
  static std::expected<Motd, std::string> parse(std::string_view text);

  // `name` trimmed of white space, with one pair of surrounding double quotes removed.
  [[nodiscard]] std::string display_name() const;

  bool operator==(const Motd&) const = default;
};

} // namespace tesk::proto
