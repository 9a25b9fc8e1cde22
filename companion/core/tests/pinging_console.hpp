// A console on loopback that sends RakNet unconnected pings and waits a while for the answer.
#pragma once

#include "fake_server.hpp"
#include "tesk/proto/offline.hpp"
#include "tesk/test_udp/udp_peer.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <optional>

namespace tesk::core::testing {

class PingingConsole {
public:
  // The address the answer came from, if one came within `patience` (generous: the machine
  // may be busy; every answer expected comes within milliseconds).
  std::optional<asio::ip::udp::endpoint>
  ping(const asio::ip::udp::endpoint& to,
       std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    peer_.send_to(proto::encode_unconnected_ping(1, 2), to);
    const auto answer = peer_.receive(patience);
    if (!answer) return std::nullopt;
    return answer->from;
  }

private:
  test_udp::UdpPeer peer_{loopback()};
};

} // namespace tesk::core::testing
