// The server's status string in an unconnected pong: parsing its fields.
#include "tesk/proto/motd.hpp"

#include "white_space.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <limits>

namespace tesk::proto {
namespace {

constexpr std::size_t REQUIRED_FIELDS = 6;
constexpr std::size_t KNOWN_FIELDS = 12; // fields after these are ignored

// A number field: trimmed of white space, an optional '+', then only ASCII digits, with a
// value that fits 64 bits. Anything else reads as 0.
std::uint64_t read_number(std::string_view field) noexcept {
  std::string_view digits = trim_white_space(field);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// A number field narrowed to its width by keeping the low-order bits.
template <std::unsigned_integral T> T read_narrowed(std::string_view field) noexcept {
  return static_cast<T>(read_number(field));
}

std::string field_count_error(std::size_t count, std::string_view text) {
  std::string message = "MOTD has ";
  message += std::to_string(count);
  message += " fields, need at least 6: ";
  message += text;
  return message;
}

} // namespace

std::expected<Motd, std::string> Motd::parse(std::string_view text) {
  std::array<std::string_view, KNOWN_FIELDS> fields{};
  std::size_t count = 0;
  for (std::size_t start = 0; count < KNOWN_FIELDS;) {
    const std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) {
      fields[count++] = text.substr(start);
      break;
    }
    fields[count++] = text.substr(start, end - start);
    start = end + 1;
  }
  if (count < REQUIRED_FIELDS) return std::unexpected(field_count_error(count, text));

  Motd motd;
  motd.edition = fields[0];
  motd.name = fields[1];
  motd.protocol = read_narrowed<std::uint32_t>(fields[2]);
  motd.version = fields[3];
  motd.players = read_narrowed<std::uint32_t>(fields[4]);
  motd.max_players = read_narrowed<std::uint32_t>(fields[5]);
  // Missing optional fields keep the defaults of the record.
  if (count > 6) motd.server_id = read_number(fields[6]);
  if (count > 7) motd.level_name = fields[7];
  if (count > 8) motd.game_mode = fields[8];
  if (count > 9) motd.game_mode_id = read_narrowed<std::uint8_t>(fields[9]);
  if (count > 10) {
    motd.port_v4_value = read_number(fields[10]);
    motd.port_v4 = static_cast<std::uint16_t>(motd.port_v4_value);
  }
  if (count > 11) motd.port_v6 = read_narrowed<std::uint16_t>(fields[11]);
  return motd;
}

std::string Motd::display_name() const {
  std::string_view shown = trim_white_space(name);
  if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"') {
    shown = shown.substr(1, shown.size() - 2);
  }
  return std::string(shown);
}

} // namespace tesk::proto
