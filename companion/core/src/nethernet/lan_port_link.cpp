// A connected socket to the server's UDP 7551.
#include "nethernet/lan_port_link.hpp"

#include "tesk/base/error_chain.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/net/forwarding_loop.hpp"
#include "tesk/router/send_failure.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <array>

namespace tesk::core {

using asio::ip::udp;

namespace {

// Carries discovery packets between this PC and one server port over a connected UDP socket.
// Outgoing packets pass through the reliable sender, which hands them back to send_as_is for
// encoding and sending; incoming ones are decoded, filtered for this host's own and passed through
// the same sender before the receiver gets them. A send that finds its source address gone swaps
// in a fresh socket, and the count of re-opens tells the receive loop to go on instead of ending.
// Closing the socket ends both the receive and the re-sends.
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

// The callback given to reliable_ holds this, so the link must stay where it was built; open()
// makes it inside a shared_ptr. socket_ is declared before reliable_, so its executor can be read
// here.
LanPortLink::LanPortLink(udp::socket socket, udp::endpoint server,
                         std::function<std::uint64_t()> own_id, ReliableLimits limits)
    : socket_(std::move(socket)), server_(std::move(server)), own_id_(std::move(own_id)),
      reliable_(socket_.get_executor(), limits,
                [this](const proto::DiscoveryPacket& packet, const udp::endpoint&) {
                  send_as_is(packet);
                }) {}

Result<std::shared_ptr<LanPortLink>> LanPortLink::open(const asio::any_io_executor& executor,
                                                       const udp::endpoint& server,
                                                       const udp::endpoint& own_discovery,
                                                       std::function<std::uint64_t()> own_id,
                                                       ReliableLimits limits) {
  // Checked before a socket exists, so a server address that leads back to this host costs nothing
  // and leaves nothing to close.
  if (!net::check_forwarding_loop(own_discovery, server))
    return fail(fmt::format("the server's LAN port {} is this PC's own discovery port",
                            net::to_string(server)));
  auto socket = connected_socket(executor, server);
  if (!socket) return std::unexpected(std::move(socket.error()));
  return std::make_shared<LanPortLink>(std::move(*socket), server, std::move(own_id), limits);
}

// The fresh socket is connected before the old one is closed, so a failure returns with the old
// socket still in place.
Result<void> LanPortLink::reopen() {
  auto fresh = connected_socket(socket_.get_executor(), server_);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  std::error_code ignored;
  socket_.close(ignored); // run()'s receive ends with operation_aborted and goes on
  socket_ = std::move(*fresh);
  // receive_all compares this count with the one it read before waiting: a changed count means the
  // aborted receive came from a re-open, an unchanged one that the link was closed.
  ++reopened_;
  return {};
}

void LanPortLink::close() {
  std::error_code ignored;
  socket_.close(ignored);
}

// The reliable sender chooses the form of the packet, and its callback brings the result to
// send_as_is with the server as the only destination.
void LanPortLink::send(const proto::DiscoveryPacket& packet) {
  reliable_.send(packet, server_);
}

void LanPortLink::send_as_is(const proto::DiscoveryPacket& packet) {
  const auto log = tesk::log::get("tesk_discovery");
  const auto datagram = proto::encode_discovery_packet(packet);
  if (!datagram) {
    log->debug("packet for the server's LAN port not built: {}", datagram.error().text());
    return;
  }
  std::error_code error;
  // The error is taken as a value, so a failed send does not throw into the caller. Only a lost
  // source address is handled by re-opening; other errors go to the limited log line below.
  socket_.send(asio::buffer(*datagram), 0, error);
  if (error && router::source_address_gone(error)) {
    std::error_code ignored;
    // Read before reopen() replaces the socket, because afterwards the old source address could no
    // longer be named in the log.
    const auto from = socket_.local_endpoint(ignored);
    if (auto reopened = reopen(); reopened) {
      log->info("the socket to the server's LAN port {} re-opened: sending from {} failed ({})",
                net::to_string(server_), net::to_string(from), error.message());
      // Sent once more, on the fresh socket. This overwrites error, so success leaves through the
      // check below and a second failure is logged there without another re-open.
      socket_.send(asio::buffer(*datagram), 0, error);
    } else if (const auto covered = send_failures_.occur(Clock::now())) {
      log->info(router::with_held_back(
          fmt::format("sending to the server's LAN port {}: {}; re-opening the socket: {}",
                      net::to_string(server_), error.message(), error_chain(reopened.error())),
          *covered));
      return;
    }
  }
  if (!error) return;
  // The limiter returns a value only when a line is due; with_held_back adds what was kept back
  // since the last one.
  if (const auto covered = send_failures_.occur(Clock::now())) {
    log->debug(router::with_held_back(fmt::format("sending to the server's LAN port {}: {}",
                                                  net::to_string(server_), error.message()),
                                      *covered));
  }
}

asio::awaitable<void> LanPortLink::run(std::shared_ptr<LanPortLink> link, Receive receive) {
  using namespace asio::experimental::awaitable_operators;
  // The re-sends live as long as the receive: both end when the link closes.
  auto& self = *link;
  // Both halves must finish before run() returns, and an exception in one cancels the other. The
  // reference self stays valid because the coroutine holds link as its own parameter.
  co_await (receive_all(link, std::move(receive)) &&
            self.reliable_.resend([&self] { return self.socket_.is_open(); }));
}

asio::awaitable<void> LanPortLink::receive_all(std::shared_ptr<LanPortLink> link, Receive receive) {
  // Signals of the server stay within one datagram; longer ones are cut and fail the checksum.
  std::array<std::uint8_t, DISCOVERY_RECEIVE_BUFFER> buffer{};
  const auto log = tesk::log::get("tesk_discovery");
  while (link->socket_.is_open()) {
    // Read before each wait, so that a re-open during the wait shows as a difference afterwards.
    const auto reopened = link->reopened_;
    // A connected socket: the system hands over datagrams from the server's address and port only.
    const auto [error, size] =
        co_await link->socket_.async_receive(asio::buffer(buffer), net::as_result);
    // Closing the socket can surface as either error, depending on whether the receive was already
    // waiting. Both are therefore checked against the re-open count before the loop ends.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
      if (link->reopened_ != reopened) continue; // on the fresh socket
      break;
    }
    if (error) continue; // an ICMP report (nothing listens there) concerns one datagram only
    auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
    // One unreadable datagram is dropped and the loop goes on, so stray or cut data cannot end the
    // link.
    if (!packet) {
      log->debug("datagram from the server's LAN port dropped: {}", packet.error().text());
      continue;
    }
    // This host's own Request or Response, come back: the port leads to this PC itself.
    if (link->reliable_.own_come_back(packet->sender == link->own_id_(), link->server_,
                                      "the server's LAN port link"))
      continue;
    // Addressed to whichever console the link speaks for: the bridge sorts them out.
    if (auto received = link->reliable_.receive(std::move(*packet), link->server_, std::nullopt))
      receive(std::move(*received));
  }
  // No acknowledgement can arrive after the loop, so the sender is told to stop; run() still waits
  // for the re-sends to end.
  link->reliable_.stop();
}

} // namespace tesk::core
