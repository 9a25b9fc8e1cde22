// A connected socket to the server's UDP 7551.
#include "tesk/core/lan_port_link.hpp"

#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <fmt/format.h>

#include <array>

namespace tesk::core {

using asio::ip::udp;

LanPortLink::LanPortLink(udp::socket socket, udp::endpoint server)
    : socket_(std::move(socket)), server_(std::move(server)) {}

Result<std::shared_ptr<LanPortLink>> LanPortLink::open(const asio::any_io_executor& executor,
                                                       const udp::endpoint& server) {
  udp::socket socket(executor);
  std::error_code error;
  socket.open(server.protocol(), error);
  if (!error) socket.connect(server, error);
  if (error)
    return fail(error, fmt::format("opening the socket to the server's LAN port {}",
                                   net::to_string(server)));
  return std::make_shared<LanPortLink>(std::move(socket), server);
}

void LanPortLink::send(const proto::DiscoveryPacket& packet) {
  const auto log = tesk::log::get("tesk_discovery");
  const auto datagram = proto::encode_discovery_packet(packet);
  if (!datagram) {
    log->debug("packet for the server's LAN port not built: {}", datagram.error().text());
    return;
  }
  std::error_code error;
  socket_.send(asio::buffer(*datagram), 0, error);
  if (error)
    log->debug("sending to the server's LAN port {}: {}", net::to_string(server_), error.message());
}

asio::awaitable<void> LanPortLink::run(std::shared_ptr<LanPortLink> link, Receive receive) {
  // Signals of the server stay within one datagram; longer ones are cut and fail the checksum.
  std::array<std::uint8_t, 4096> buffer{};
  const auto log = tesk::log::get("tesk_discovery");
  while (link->socket_.is_open()) {
    // A connected socket: the system hands over datagrams from the server's address and port only.
    const auto [error, size] =
        co_await link->socket_.async_receive(asio::buffer(buffer), net::as_result);
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) co_return;
    if (error) continue; // an ICMP report (nothing listens there) concerns one datagram only
    auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
    if (!packet) {
      log->debug("datagram from the server's LAN port dropped: {}", packet.error().text());
      continue;
    }
    receive(std::move(*packet));
  }
}

} // namespace tesk::core
