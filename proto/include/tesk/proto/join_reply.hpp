// What a NetherNet server's answer to `POST /v1/join/{id}` came to: an SDP answer for the console,
// or the CONNECTERROR code to send it instead. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesk::proto {

// CONNECTERROR codes used by the bridge.
inline constexpr std::uint32_t NEGOTIATION_TIMEOUT_WAITING_FOR_RESPONSE = 14,
                               INCOMING_CONNECTION_IGNORED = 16, SIGNALING_PARSING_FAILURE = 17,
                               SIGNALING_UNKNOWN_ERROR = 18, NO_SIGNALING_CHANNEL = 24,
                               IDENTITY_NOT_ALLOWED = 37;

// The game's name of a CONNECTERROR code as lower-case words: "identity not allowed" for 37,
// "negotiation timeout waiting for response" for 14, ... for every code from 0 to 37; "error" for
// any other.
std::string_view signal_error_name(std::uint32_t code);

// A refusal's reason in a player's words: the code's name and the code, and for a code whose
// meaning for play is known, that meaning after it: "identity not allowed (37); the server lets
// in only joins whose offer carries a signed identity it accepts, ...", or "signaling unknown
// error (18)".
std::string signal_error_words(std::uint32_t code);

struct JoinReply {
  std::optional<std::string> answer; // the SDP when the server answered one
  std::uint32_t error = 0;           // else the CONNECTERROR code
  std::string reason; // for the log: "HTTP 500", "the server's code 37", "HTTP 200 without an SDP"
  bool operator==(const JoinReply&) const = default;
};

// A body that is a bare decimal u32 (ASCII white space trimmed) → that code, whatever the status;
// status 2xx with a body that looks like SDP → the answer ("HTTP 200 with an SDP"); 2xx with any
// other body (empty, cut at the client's cap) → 17; any other status → 18.
JoinReply judge_join_reply(long status, std::string_view body, bool body_cut);

} // namespace tesk::proto
