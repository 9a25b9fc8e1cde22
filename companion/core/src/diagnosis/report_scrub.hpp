// What must not leave this PC in a report a player pastes: SDP (with its `a=identity` and ICE
// credentials), tokens, and addresses outside the home network other than the server's.
#pragma once

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

// What a report may name besides the home network.
struct ReportAllowed {
  std::optional<asio::ip::address> server; // the server's address in use
  // Texts that read like addresses and are none, e.g. a four-part game version "1.26.51.1".
  std::vector<std::string> not_addresses;
};

inline constexpr std::string_view SDP_REMOVED = "[SDP removed]";
inline constexpr std::string_view TOKEN_REMOVED = "[token removed]";
inline constexpr std::string_view ADDRESS_REMOVED = "[address removed]";

// `line` with, in this order: everything from the first SDP line or candidate onwards ("v=0",
// "o=", "a=...", "m=", "c=IN", "candidate:" at the start of a word) replaced by SDP_REMOVED;
// every run of 32 or more base64 characters that mixes upper case, lower case and digits (a
// JWT, a key, an `a=identity` value) by TOKEN_REMOVED; and every IPv4 or IPv6 address (a port
// after it stays) that is neither local (loopback, private, link-local, shared, unique local) nor
// allowed by ADDRESS_REMOVED.
std::string scrub_report_line(std::string_view line, const ReportAllowed& allowed);

} // namespace tesk::core
