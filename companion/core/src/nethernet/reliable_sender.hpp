// What this PC's two discovery sockets share (the listener on 7551 and the link to the server's
// LAN port): packets out through ReliableDelivery (a Message inside a Reliable for a peer that
// speaks them, re-sent when due until acknowledged), packets in acknowledged and handed on once,
// and this host's own packets come back dropped. Each socket brings how a packet leaves it.
#pragma once

#include "nethernet/reliable_delivery.hpp"
#include "tesk/net/due_timer.hpp"
#include "tesk/proto/discovery.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tesk::core {

// Bytes received at once on a discovery socket. Requests are 64 bytes; a signalling Message is one
// datagram, which an offer with many inline candidates can take past 2 KB (sent in IP fragments).
// Anything longer is cut and then fails its checksum.
inline constexpr std::size_t DISCOVERY_RECEIVE_BUFFER = 8192;

class ReliableSender {
public:
  // Sends one encoded packet from the owner's socket, as it is.
  using SendAsIs =
      std::function<void(const proto::DiscoveryPacket&, const asio::ip::udp::endpoint& to)>;

  ReliableSender(const asio::any_io_executor& executor, ReliableLimits limits, SendAsIs send_as_is);

  // Sends `packet` to `to`, inside a Reliable (kept for re-sends) when it is a Message to a peer
  // that sent Reliable packets.
  void send(const proto::DiscoveryPacket& packet, const asio::ip::udp::endpoint& to);

  // One decoded packet from `from`: a Reliable is acknowledged (as ReliableDelivery::receive
  // says, `recipient` being the id it must name) and its Message handed on once. The packet to
  // handle, or nullopt.
  std::optional<proto::DiscoveryPacket> receive(proto::DiscoveryPacket packet,
                                                const asio::ip::udp::endpoint& from,
                                                std::optional<std::uint64_t> recipient);

  // Whether a packet whose sender is this host's own id (`own`) came back: dropped, with one
  // debug line the first time (`where` names the socket).
  bool own_come_back(bool own, const asio::ip::udp::endpoint& from, const char* where);

  // Re-sends as they fall due while `open()`: awaited beside the owner's receive, which calls
  // stop() when it ends.
  asio::awaitable<void> resend(std::function<bool()> open);
  void stop() { wake_.wake(); }

  [[nodiscard]] const ReliableCounts& counts() const { return delivery_.counts(); }
  // Messages go plain until the peer sends a Reliable packet again.
  void forget_peers() { delivery_.forget_peers(); }

private:
  ReliableDelivery delivery_;
  net::DueTimer wake_;
  SendAsIs send_as_is_;
  std::uint64_t own_drops_ = 0; // packets that came back with this host's id as their sender
};

} // namespace tesk::core
