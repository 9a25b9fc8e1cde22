// The CONNECTERROR names and the verdict on a server's answer to a join offer.
#include "tesk/proto/join_reply.hpp"

#include "tesk/proto/sdp.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace tesk::proto {
namespace {

// The position is the code: signal_error_name indexes this table directly, so codes 0 to 37 must
// stay in order with no gaps. Dropping an entry without changing the 38 would still compile, shift
// the later names and leave an empty one at the end.
constexpr std::array<std::string_view, 38> ERROR_NAMES{
    "none",
    "destination not logged in",
    "negotiation timeout",
    "wrong transport version",
    "failed to create peer connection",
    "ice",
    "connect request",
    "connect response",
    "candidate add",
    "inactivity timeout",
    "failed to create offer",
    "failed to create answer",
    "failed to set local description",
    "failed to set remote description",
    "negotiation timeout waiting for response",
    "negotiation timeout waiting for accept",
    "incoming connection ignored",
    "signaling parsing failure",
    "signaling unknown error",
    "signaling unicast message delivery failed",
    "signaling broadcast delivery failed",
    "signaling message delivery failed",
    "signaling turn auth failed",
    "signaling fallback to best effort delivery",
    "no signaling channel",
    "not logged in",
    "signaling failed to send",
    "relay server configuration result failure",
    "relay server configuration result parsing error no urls",
    "relay server configuration result parsing error no creds",
    "relay server configuration result parsing error no servers",
    "relay server configuration result parsing error no expiration",
    "data channel closed",
    "internal error json serialization",
    "invalid argument",
    "generic failure",
    "failed to create identity assertion",
    "identity not allowed",
};

// What a refusal with the code means for play, where that is known.
struct Meaning {
  std::uint32_t code;
  std::string_view words;
};
// Sparse, unlike ERROR_NAMES: a code missing here still gets its name and number from
// signal_error_words.
constexpr std::array MEANINGS{
    Meaning{3, "the console and the server speak different versions of NetherNet"},
    Meaning{36, "the server could not sign its side of the join"},
    Meaning{IDENTITY_NOT_ALLOWED,
            "the server lets in only joins whose offer carries a signed identity it accepts; "
            "whether the offer a console sends over the LAN carries one it accepts is not known"},
};

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  // Text that is all white space has no first character to keep; returning early keeps npos out of
  // substr.
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The code of a body that is nothing but decimal digits (and fits a u32).
std::optional<std::uint32_t> bare_code(std::string_view body) {
  const auto text = trim_ascii_space(body);
  std::uint32_t code = 0;
  // from_chars takes no sign or leading space for an unsigned type and stops at the first
  // non-digit, so `end` must reach the end of the text. " 37\r\n" gives 37; "37 x", "+37" and
  // "4294967296" give nothing.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return code;
}

} // namespace

std::string_view signal_error_name(std::uint32_t code) {
  return code < ERROR_NAMES.size() ? ERROR_NAMES[code] : "error";
}

// Code 5 reads "ice (5)"; code 3 reads "wrong transport version (3); " followed by its meaning.
std::string signal_error_words(std::uint32_t code) {
  for (const auto& meaning : MEANINGS)
    if (meaning.code == code)
      return fmt::format("{} ({}); {}", signal_error_name(code), code, meaning.words);
  return fmt::format("{} ({})", signal_error_name(code), code);
}

JoinReply judge_join_reply(long status, std::string_view body, bool body_cut) {
  // Tested before the status, so a bare "37" is a refusal even under HTTP 200. A cut body is not
  // read as a code, because its digits may be only the start of a longer number or text.
  if (const auto code = bare_code(body); code && !body_cut)
    return {std::nullopt, *code, fmt::format("the server's code {}", *code)};
  const bool success = status >= 200 && status <= 299;
  if (!success) return {std::nullopt, SIGNALING_UNKNOWN_ERROR, fmt::format("HTTP {}", status)};
  // Comes before the SDP test: a cut body can still begin like an SDP while its last lines are
  // lost.
  if (body_cut)
    return {std::nullopt, SIGNALING_PARSING_FAILURE,
            fmt::format("HTTP {} with a body too long to read", status)};
  if (!looks_like_sdp(body))
    return {std::nullopt, SIGNALING_PARSING_FAILURE, fmt::format("HTTP {} without an SDP", status)};
  // looks_like_sdp checks only for a leading "v=", so the body is passed on whole and otherwise
  // unexamined.
  return {std::string(body), 0, fmt::format("HTTP {} with an SDP", status)};
}

} // namespace tesk::proto
