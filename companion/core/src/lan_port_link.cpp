// A connected socket to the server's UDP 7551.
#include "tesk/core/lan_port_link.hpp"

#include "error_chain.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/router/send_failure.hpp"

#include <fmt/format.h>

#include <array>

namespace tesk::core {

using asio::ip::udp;

namespace {

Result<udp::socket> connected_socket(const asio::any_io_executor& executor,
                                     const udp::endpoint& server) {
  udp::socket socket(executor);
  std::error_code error;
  socket.open(server.protocol(), error);
  if (!error) socket.connect(server, error);
  if (error)
    return fail(error, fmt::format("opening the socket to the server's LAN port {}",
                                   net::to_string(server)));
  return socket;
}

} // namespace

LanPortLink::LanPortLink(udp::socket socket, udp::endpoint server)
    : socket_(std::move(socket)), server_(std::move(server)) {}

Result<std::shared_ptr<LanPortLink>> LanPortLink::open(const asio::any_io_executor& executor,
                                                       const udp::endpoint& server) {
  auto socket = connected_socket(executor, server);
  if (!socket) return std::unexpected(std::move(socket.error()));
  return std::make_shared<LanPortLink>(std::move(*socket), server);
}

Result<void> LanPortLink::reopen() {
  auto fresh = connected_socket(socket_.get_executor(), server_);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  std::error_code ignored;
  socket_.close(ignored); // run()'s receive ends with operation_aborted and goes on
  socket_ = std::move(*fresh);
  ++reopened_;
  return {};
}

void LanPortLink::close() {
  std::error_code ignored;
  socket_.close(ignored);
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
  if (error && router::source_address_gone(error)) {
    std::error_code ignored;
    const auto from = socket_.local_endpoint(ignored);
    if (auto reopened = reopen(); reopened) {
      log->info("the socket to the server's LAN port {} re-opened: sending from {} failed ({})",
                net::to_string(server_), net::to_string(from), error.message());
      socket_.send(asio::buffer(*datagram), 0, error);
    } else if (const auto covered = send_failures_.occur(std::chrono::steady_clock::now())) {
      log->info(router::with_held_back(
          fmt::format("sending to the server's LAN port {}: {}; re-opening the socket: {}",
                      net::to_string(server_), error.message(), error_chain(reopened.error())),
          *covered));
      return;
    }
  }
  if (!error) return;
  if (const auto covered = send_failures_.occur(std::chrono::steady_clock::now())) {
    log->debug(router::with_held_back(fmt::format("sending to the server's LAN port {}: {}",
                                                  net::to_string(server_), error.message()),
                                      *covered));
  }
}

asio::awaitable<void> LanPortLink::run(std::shared_ptr<LanPortLink> link, Receive receive) {
  // Signals of the server stay within one datagram; longer ones are cut and fail the checksum.
  std::array<std::uint8_t, 4096> buffer{};
  const auto log = tesk::log::get("tesk_discovery");
  while (link->socket_.is_open()) {
    const auto reopened = link->reopened_;
    // A connected socket: the system hands over datagrams from the server's address and port only.
    const auto [error, size] =
        co_await link->socket_.async_receive(asio::buffer(buffer), net::as_result);
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
      if (link->reopened_ != reopened) continue; // on the fresh socket
      co_return;
    }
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
