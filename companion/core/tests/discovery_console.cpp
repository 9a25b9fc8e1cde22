// The console stand-in of the discovery listener's tests.
#include "discovery_console.hpp"

#include "tesk/proto/discovery.hpp"

#include <array>

namespace tesk::core::testing {

using asio::ip::udp;

Bytes discovery_request(std::uint64_t sender) {
  return *proto::encode_discovery_packet({sender, proto::DiscoveryRequest{}});
}

Console::Console(const char* address)
    : socket_(context_, udp::endpoint(asio::ip::make_address(address), 0)) {}

void Console::send(const Bytes& datagram, const udp::endpoint& to) {
  socket_.send_to(asio::buffer(datagram), to);
}

std::optional<std::pair<Bytes, udp::endpoint>>
Console::receive(std::chrono::milliseconds patience) {
  std::array<std::uint8_t, 4096> buffer{};
  udp::endpoint from;
  std::optional<std::pair<asio::error_code, std::size_t>> outcome;
  socket_.async_receive_from(asio::buffer(buffer), from,
                             [&](asio::error_code ec, std::size_t n) { outcome.emplace(ec, n); });
  context_.restart();
  context_.run_for(patience);
  if (!outcome) {
    socket_.cancel();
    context_.restart();
    context_.run();
  }
  if (!outcome || outcome->first) return std::nullopt;
  return std::pair{
      Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(outcome->second)), from};
}

} // namespace tesk::core::testing
