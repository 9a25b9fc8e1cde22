// Where the NetherNet side asks the server over HTTP (GET and POST /v1/join).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::core {

// Where the HTTP side asks: the server text's host (a name or an IP address, IPv6 without brackets)
// and the game's port, on TCP.
struct JoinTarget {
  std::string host;
  std::uint16_t port = 0;
  std::string ca_file; // tests only: trust the CAs of this PEM file instead of the system's store
};

// The host of "host:port" or "[v6]:port" with `port`.
JoinTarget join_target(std::string_view server_text, std::uint16_t port);

} // namespace tesk::core
