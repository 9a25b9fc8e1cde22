// What a console's join came to, in the words of the Activity list: the lines about a join, and
// the verdict on the server's reply to a POSTed offer (its answer, or the CONNECTERROR the
// console gets and the line that says why). Pure: no sockets, no clock.
#pragma once

#include "nethernet/join_poster.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesk::core {

// Reasons of the joins refused for lack of room or without a way to the server.
inline constexpr std::string_view TOO_MANY_JOINS = "too many joins at once";
inline constexpr std::string_view NO_WAY = "the server takes no NetherNet offers";

// The Activity line of a console whose offer is being carried.
std::string joining_line(const asio::ip::address& console);
// A refusal the server gave as an HTTP reply: its reason and the code the console gets.
std::string refused_line(const asio::ip::address& console, std::string_view reason,
                         std::uint32_t code);
// A refusal by the server's own code, with what it means for play where that is known.
std::string refused_line(const asio::ip::address& console, std::uint32_t code);
// A join that this PC could not carry (no way, no room): the reason and the console's code.
std::string not_joined_line(const asio::ip::address& console, std::string_view reason,
                            std::uint32_t code);

struct PostVerdict {
  std::optional<std::string> answer; // the server's SDP, to relay
  std::uint32_t code = 0;            // else the CONNECTERROR for the console
  std::string line;                  // and the Activity line about it
  std::string summary;               // what the reply was, for the debug log (cleaned)
};

// The verdict on `outcome` for `console`; `timeout` is the poster's, named in the line of a
// server that did not answer in time.
PostVerdict judge_post(const JoinPostOutcome& outcome, const asio::ip::address& console,
                       std::chrono::milliseconds timeout);

} // namespace tesk::core
