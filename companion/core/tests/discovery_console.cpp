// The console stand-in of the discovery listener's tests.
#include "discovery_console.hpp"

#include "tesk/proto/discovery.hpp"

namespace tesk::core::testing {

using asio::ip::udp;

// Builds encoded discovery Requests and passes datagrams through a UDP peer, so that a test can
// send to a listener and wait a limited time for its answer.
Bytes discovery_request(std::uint64_t sender) {
  return *proto::encode_discovery_packet({sender, proto::DiscoveryRequest{}});
}

Console::Console(const char* address) : peer_(udp::endpoint(asio::ip::make_address(address), 0)) {}

void Console::send(const Bytes& datagram, const udp::endpoint& to) {
  peer_.send_to(datagram, to);
}

std::optional<std::pair<Bytes, udp::endpoint>>
Console::receive(std::chrono::milliseconds patience) {
  auto datagram = peer_.receive(patience);
  if (!datagram) return std::nullopt;
  // Copies the bytes into a vector of their own, so the result does not depend on the local
  // datagram.
  return std::pair{Bytes(datagram->bytes.begin(), datagram->bytes.end()), datagram->from};
}

} // namespace tesk::core::testing
