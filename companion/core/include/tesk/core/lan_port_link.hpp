// The server's own NetherNet LAN port (UDP 7551): some servers answer discovery there when
// their LAN visibility is on and the port is open. One socket of this PC, connected to that
// port, asks it now and then whether it answers, and carries the consoles' signals to it when
// joins go that way. Only datagrams from that address and port are read.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/proto/discovery.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <functional>
#include <memory>

namespace tesk::core {

class LanPortLink {
public:
  // Every packet the server sends that decodes; called on the link's executor.
  using Receive = std::function<void(proto::DiscoveryPacket)>;

  // Opens a socket connected to `server` (the server's address, port 7551). Error: "opening
  // the socket to the server's LAN port {}" over the system's.
  static Result<std::shared_ptr<LanPortLink>> open(const asio::any_io_executor& executor,
                                                   const asio::ip::udp::endpoint& server);

  // Receives until the socket closes or the runtime drops the task.
  static asio::awaitable<void> run(std::shared_ptr<LanPortLink> link, Receive receive);

  // Encodes and sends one packet; failures go to the debug log (the server may be gone).
  void send(const proto::DiscoveryPacket& packet);

  // Closes the socket: run() returns, and nothing is sent any more.
  void close();

  [[nodiscard]] const asio::ip::udp::endpoint& server() const { return server_; }

  LanPortLink(asio::ip::udp::socket socket, asio::ip::udp::endpoint server);

private:
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint server_;
};

} // namespace tesk::core
