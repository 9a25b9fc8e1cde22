// The LAN signalling text inside NetherNet discovery Messages: "<TYPE> <connection id> <data>".
#pragma once

#include "tesk/base/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::proto {

enum class SignalType { ConnectRequest, ConnectResponse, CandidateAdd, ConnectError };

struct Signal {
  SignalType type = SignalType::ConnectRequest;
  std::uint64_t connection_id = 0; // picked by the client per attempt; replies echo it
  std::string data;                // SDP, one candidate, or a decimal error code
  bool operator==(const Signal&) const = default;
};

// "CONNECTREQUEST", "CONNECTRESPONSE", "CANDIDATEADD", "CONNECTERROR".
std::string_view signal_type_name(SignalType type);

std::string format_signal(const Signal& signal);

// Outside text quoted in an error is clipped to its first 32 bytes.
// Splits at the first two spaces only: the data keeps its own spaces and line ends, and is
// empty when there is no second space. The connection id is read from its leading decimal
// digits, as the game does ("42abc" is 42). Errors: "signal has no connection id", "signal
// type {} is unknown", "signal connection id {} is not a decimal u64".
Result<Signal> parse_signal(std::string_view text);

// The error code of a CONNECTERROR's data, from its leading decimal digits. Error: "signal
// error code {} is not a decimal u32".
Result<std::uint32_t> signal_error_code(std::string_view data);

} // namespace tesk::proto
