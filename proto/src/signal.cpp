// The LAN signalling text: its four types, the split at the first two spaces, decimal prefixes.
#include "tesk/proto/signal.hpp"

#include "tesk/base/remote_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace tesk::proto {
namespace {

constexpr std::array<std::pair<SignalType, std::string_view>, 4> NAMES{{
    {SignalType::ConnectRequest, "CONNECTREQUEST"},
    {SignalType::ConnectResponse, "CONNECTRESPONSE"},
    {SignalType::CandidateAdd, "CANDIDATEADD"},
    {SignalType::ConnectError, "CONNECTERROR"},
}};

// The number in the leading decimal digits of `text`, if there is one and it fits.
template <class T> std::optional<T> decimal_prefix(std::string_view text) {
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// Outside text inside an error message: at most 32 bytes of it, cleaned, so that the error can
// reach a log line without forging another one.
std::string clipped(std::string_view text) {
  return clean_remote_text(text.substr(0, 32));
}

} // namespace

std::string_view signal_type_name(SignalType type) {
  for (const auto& [known, name] : NAMES)
    if (known == type) return name;
  return "CONNECTERROR";
}

std::string format_signal(const Signal& signal) {
  return fmt::format("{} {} {}", signal_type_name(signal.type), signal.connection_id, signal.data);
}

Result<Signal> parse_signal(std::string_view text) {
  const auto first = text.find(' ');
  if (first == std::string_view::npos) return fail("signal has no connection id");
  const auto type_name = text.substr(0, first);
  const auto rest = text.substr(first + 1);
  const auto second = rest.find(' ');
  const auto id_text = rest.substr(0, second);

  Signal signal;
  bool known = false;
  for (const auto& [type, name] : NAMES) {
    if (name == type_name) {
      signal.type = type;
      known = true;
    }
  }
  if (!known) return fail(fmt::format("signal type {} is unknown", clipped(type_name)));
  // from_chars takes no sign, so "-1" and "+1" fail as the game's unsigned reading does.
  const auto id = decimal_prefix<std::uint64_t>(id_text);
  if (!id)
    return fail(fmt::format("signal connection id {} is not a decimal u64", clipped(id_text)));
  signal.connection_id = *id;
  if (second != std::string_view::npos) signal.data = rest.substr(second + 1);
  return signal;
}

Result<std::uint32_t> signal_error_code(std::string_view data) {
  const auto code = decimal_prefix<std::uint32_t>(data);
  if (!code) return fail(fmt::format("signal error code {} is not a decimal u32", clipped(data)));
  return *code;
}

} // namespace tesk::proto
