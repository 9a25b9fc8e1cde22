// A connected socket to the server's UDP 7551.
#include "tesk/core/lan_port_link.hpp"

#include "tesk/base/log.hpp"
#include "tesk/core/network_id.hpp"
#include "tesk/core/reliable_resends.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/net/forwarding_loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <fmt/format.h>

#include <array>

namespace tesk::core {

using asio::ip::udp;

LanPortLink::LanPortLink(udp::socket socket, udp::endpoint server,
                         std::function<std::uint64_t()> own_id, ReliableLimits limits)
    : socket_(std::move(socket)), server_(std::move(server)), own_id_(std::move(own_id)),
      reliable_(random_network_id(), limits), resend_wake_(socket_.get_executor()) {}

Result<std::shared_ptr<LanPortLink>> LanPortLink::open(const asio::any_io_executor& executor,
                                                       const udp::endpoint& server,
                                                       const udp::endpoint& own_discovery,
                                                       std::function<std::uint64_t()> own_id,
                                                       ReliableLimits limits) {
  if (!net::check_forwarding_loop(own_discovery, server))
    return fail(fmt::format("the server's LAN port {} is this PC's own discovery port",
                            net::to_string(server)));
  udp::socket socket(executor);
  std::error_code error;
  socket.open(server.protocol(), error);
  if (!error) socket.connect(server, error);
  if (error)
    return fail(error, fmt::format("opening the socket to the server's LAN port {}",
                                   net::to_string(server)));
  return std::make_shared<LanPortLink>(std::move(socket), server, std::move(own_id), limits);
}

void LanPortLink::send(const proto::DiscoveryPacket& packet) {
  const auto before = reliable_.pending();
  send_as_is(reliable_.prepare(packet, server_, ReliableDelivery::Clock::now()));
  if (reliable_.pending() != before) resend_wake_.cancel(); // a new re-send to schedule
}

void LanPortLink::send_as_is(const proto::DiscoveryPacket& packet) {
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
  asio::co_spawn(link->socket_.get_executor(),
                 run_resends(
                     link, link->reliable_, link->resend_wake_,
                     [weak = std::weak_ptr(link)] {
                       const auto alive = weak.lock();
                       return alive && alive->socket_.is_open();
                     },
                     [weak = std::weak_ptr(link)](const ReliableDelivery::Outgoing& out) {
                       if (const auto alive = weak.lock()) alive->send_as_is(out.packet);
                     }),
                 asio::detached);
  // Signals of the server stay within one datagram; longer ones are cut and fail the checksum.
  std::array<std::uint8_t, 8192> buffer{}; // a Reliable or a long Message whole
  const auto log = tesk::log::get("tesk_discovery");
  while (link->socket_.is_open()) {
    // A connected socket: the system hands over datagrams from the server's address and port only.
    const auto [error, size] =
        co_await link->socket_.async_receive(asio::buffer(buffer), net::as_result);
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) break;
    if (error) continue; // an ICMP report (nothing listens there) concerns one datagram only
    auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
    if (!packet) {
      log->debug("datagram from the server's LAN port dropped: {}", packet.error().text());
      continue;
    }
    if (packet->sender == link->own_id_()) {
      // This host's own Request or Response, come back: the port leads to this PC itself.
      if (link->own_drops_++ == 0)
        log->debug("packet from the server's LAN port with this host's own network id dropped "
                   "(and every later one)");
      continue;
    }
    // Addressed to whichever console the link speaks for: the bridge sorts them out.
    auto received = link->reliable_.receive(std::move(*packet), link->server_, std::nullopt,
                                            ReliableDelivery::Clock::now());
    if (received.ack) link->send_as_is(*received.ack);
    if (received.packet) receive(std::move(*received.packet));
  }
  link->resend_wake_.cancel();
}

} // namespace tesk::core
