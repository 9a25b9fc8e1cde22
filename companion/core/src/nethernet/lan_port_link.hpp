// The server's own NetherNet LAN port (UDP 7551): some servers answer discovery there when
// their LAN visibility is on and the port is open. One socket of this PC, connected to that
// port, asks it now and then whether it answers, and carries the consoles' signals to it when
// joins go that way. Only datagrams from that address and port are read.
//
// The link speaks for the consoles whose signals it carries: a Reliable packet the server sends
// to a console's id is acknowledged as that console and its Message handed on once, and once the
// server has sent Reliable packets, the signals to it go as Reliable packets too, re-sent until
// acknowledged. Packets with this host's own network id as their sender are dropped: they are
// this host's own, come back.
#pragma once

#include "nethernet/reliable_sender.hpp"
#include "tesk/base/error.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/router/line_limiter.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tesk::core {

class LanPortLink {
public:
  // Every packet the server sends that decodes, a Reliable's Message as a plain Message, Acks
  // left out; called on the link's executor.
  using Receive = std::function<void(proto::DiscoveryPacket)>;

  // Opens a socket connected to `server` (the server's address, port 7551). `own_discovery` is
  // this host's own discovery socket and `own_id` its network id. Fails when datagrams to
  // `server` would reach `own_discovery` (a server on this PC: its signals would loop back as
  // consoles' offers), or with the system's reason when the socket cannot be opened.
  static Result<std::shared_ptr<LanPortLink>> open(const asio::any_io_executor& executor,
                                                   const asio::ip::udp::endpoint& server,
                                                   const asio::ip::udp::endpoint& own_discovery,
                                                   std::function<std::uint64_t()> own_id,
                                                   ReliableLimits limits = {});

  // Receives (and re-sends Reliable packets) until the socket closes or the runtime drops the
  // task.
  static asio::awaitable<void> run(std::shared_ptr<LanPortLink> link, Receive receive);

  // Encodes and sends one packet, inside a Reliable when it is a Message and the server sends
  // Reliable packets. A send that fails because the socket's source address is gone (this PC's
  // address changed) re-opens the socket at once, run() going on with the fresh one, and sends
  // the packet again; a re-open that fails keeps the old socket, and the next send tries again.
  // Other failures end nothing (the server may be gone). Each kind of failure is logged with
  // the system's reason, at most one line per LineLimiter::PERIOD.
  void send(const proto::DiscoveryPacket& packet);

  // The server stopped answering: what answers next may be another program on the same port,
  // so signals go as plain Messages until it sends a Reliable packet again.
  void server_gone() { reliable_.forget_peers(); }

  // Closes the socket: run() returns, and nothing is sent any more.
  void close();
  // Times the socket was re-opened.
  [[nodiscard]] std::size_t reopened() const { return reopened_; }

  [[nodiscard]] const asio::ip::udp::endpoint& server() const { return server_; }
  [[nodiscard]] const ReliableCounts& reliable_counts() const { return reliable_.counts(); }

  LanPortLink(asio::ip::udp::socket socket, asio::ip::udp::endpoint server,
              std::function<std::uint64_t()> own_id, ReliableLimits limits);

private:
  static asio::awaitable<void> receive_all(std::shared_ptr<LanPortLink> link, Receive receive);
  // A fresh socket connected to the server, in place of the current one.
  Result<void> reopen();

  void send_as_is(const proto::DiscoveryPacket& packet);

  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint server_;
  std::function<std::uint64_t()> own_id_;
  ReliableSender reliable_;
  std::size_t reopened_ = 0;
  router::LineLimiter send_failures_;
};

} // namespace tesk::core
