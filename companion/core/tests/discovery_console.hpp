// A console stand-in for the discovery listener's tests: a UDP socket on a loopback address that
// sends datagrams and waits for answers.
#pragma once

#include "tesk/test_udp/udp_peer.hpp"
#include "test_support.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tesk::core::testing {

using Bytes = std::vector<std::uint8_t>;

// An encoded discovery Request from `sender`.
Bytes discovery_request(std::uint64_t sender = CONSOLE_ID);

class Console {
public:
  explicit Console(const char* address);

  void send(const Bytes& datagram, const asio::ip::udp::endpoint& to);

  // The next datagram and its source, if one comes within `patience`.
  std::optional<std::pair<Bytes, asio::ip::udp::endpoint>>
  receive(std::chrono::milliseconds patience);

private:
  test_udp::UdpPeer peer_;
};

} // namespace tesk::core::testing
