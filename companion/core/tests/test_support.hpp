// What core's tests share: the network ids of the parties to a NetherNet join, the loopback address
// their sockets bind, and the Activity line of an address that could not be bound.
#pragma once

#include "tesk/net/address.hpp"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::core::testing {

// This PC's NetherNet network id: the host the consoles see.
inline constexpr std::uint64_t OWN_ID = 0x5A3C19E077D24B81;
// A console's.
inline constexpr std::uint64_t CONSOLE_ID = 0x1020304050607080;
// The server's own, a stand-in on its LAN port (7551).
inline constexpr std::uint64_t HOST_ID = 777;

// 127.0.0.1 with port 0: a free port once bound.
inline const asio::ip::udp::endpoint LOOPBACK{asio::ip::make_address_v4("127.0.0.1"), 0};

// The Activity line of `where` taken, for a socket named as in "binding {socket} socket on": "could
// not bind 127.0.0.1:19132: binding router socket on 127.0.0.1:19132 — is another beacon (or
// phantom) already running?".
inline std::string bind_failure_line(const asio::ip::udp::endpoint& where,
                                     std::string_view socket) {
  const auto at = net::to_string(where);
  return "could not bind " + at + ": binding " + std::string(socket) + " socket on " + at +
         " \u2014 is another beacon (or phantom) already running?";
}

} // namespace tesk::core::testing
