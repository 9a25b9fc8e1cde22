// Reliable delivery of discovery signals, as the game does it. A Reliable packet (id 3) is
// acknowledged (id 4) copy by copy, duplicates included, and its Message is handed on once per
// (sender, nonce, sequence); to a peer that sent Reliable packets, Messages go inside Reliable
// packets too, re-sent until acknowledged. Peers that send plain Messages get plain Messages.
// No sockets and no clock of its own: the owner sends what it is given, at the times it gives.
#pragma once

#include "shared/bounded_table.hpp"
#include "tesk/core/clock.hpp"
#include "tesk/proto/discovery.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace tesk::core {

// Every memory a LAN device can fill has a cap per address and in total; the oldest entry goes
// first when one is reached.
struct ReliableLimits {
  Clock::duration remember = std::chrono::seconds(15); // received keys
  std::size_t keys_per_address = 64;
  std::size_t keys = 1024;
  Clock::duration resend = std::chrono::seconds(1);
  unsigned tries = 5; // sends of one Reliable, the first included
  std::size_t pending_per_address = 16;
  std::size_t pending = 128;
  // A peer is answered with Reliable packets until this long after its last one.
  Clock::duration peer_memory = std::chrono::seconds(60);
  std::size_t peers_per_address = 8;
  std::size_t peers = 256;
};

struct ReliableCounts {
  std::uint64_t acks = 0;            // Acks to send, one per copy received
  std::uint64_t duplicates = 0;      // copies whose Message was not handed on again
  std::uint64_t refused = 0;         // Reliables that failed the address checks
  std::uint64_t keys_dropped = 0;    // received keys forgotten early for a cap
  std::uint64_t sent = 0;            // Reliables sent (first tries)
  std::uint64_t resent = 0;          // their re-sends
  std::uint64_t acknowledged = 0;    // Reliables whose Ack came
  std::uint64_t given_up = 0;        // Reliables that used every try without an Ack
  std::uint64_t pending_dropped = 0; // Reliables whose re-sends stopped early for a cap
};

class ReliableDelivery {
public:
  struct Outgoing {
    proto::DiscoveryPacket packet;
    asio::ip::udp::endpoint to;
  };

  struct Received {
    // To send to the datagram's source: the Ack of a Reliable that passed the checks.
    std::optional<proto::DiscoveryPacket> ack;
    // To handle: the packet as it came, or a Reliable's Message as a plain Message packet;
    // nullopt for an Ack, a duplicate, or a Reliable that failed the checks.
    std::optional<proto::DiscoveryPacket> packet;
  };

  // `nonce`: the one nonce of this sender's Reliable packets, for the program's life.
  explicit ReliableDelivery(std::uint64_t nonce, ReliableLimits limits = {});

  // One decoded datagram from `from`. A Reliable passes when it names `recipient` (nullopt:
  // any, for a link that receives on behalf of several ids), its Message names the same
  // recipient and its Message's sender is the packet's sender; its Ack is sent as that
  // recipient.
  Received receive(proto::DiscoveryPacket packet, const asio::ip::udp::endpoint& from,
                   std::optional<std::uint64_t> recipient, Clock::time_point now);

  // The packet to send to `to`: a Message to a peer that sent Reliable packets goes inside a
  // Reliable (kept for re-sends until its Ack comes); anything else goes as it is.
  proto::DiscoveryPacket prepare(proto::DiscoveryPacket packet, const asio::ip::udp::endpoint& to,
                                 Clock::time_point now);

  // The re-sends due at `now`; a Reliable past its last try is given up.
  std::vector<Outgoing> due(Clock::time_point now);
  // When the next re-send (or give-up) is due; nullopt: nothing waits.
  [[nodiscard]] std::optional<Clock::time_point> next_due() const;

  [[nodiscard]] const ReliableCounts& counts() const { return counts_; }
  [[nodiscard]] std::size_t remembered_keys() const { return keys_.size(); }
  [[nodiscard]] std::size_t pending() const { return pending_.size(); }
  [[nodiscard]] bool speaks_reliable(std::uint64_t peer, Clock::time_point now) const;
  // Forgets which peers spoke Reliable: Messages go plain until one does again.
  void forget_peers() { peers_.clear(); }

private:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>; // sender, nonce, sequence
  struct Pending {
    Outgoing out;
    unsigned tries = 1;
    Clock::time_point next;
  };

  bool remember(const Key& key, const asio::ip::address& from, Clock::time_point now);
  void note_peer(std::uint64_t peer, const asio::ip::address& address, Clock::time_point now);
  void acknowledged(std::uint64_t from_peer, const proto::DiscoveryAck& ack);

  std::uint64_t nonce_;
  std::uint64_t sequence_ = 0;
  ReliableLimits limits_;
  ReliableCounts counts_;
  // Each by the sender's (or receiver's) address; any entry may give way, the oldest first.
  BoundedTable<Key, asio::ip::address, std::monostate> keys_{
      TableCaps{.per_group = limits_.keys_per_address, .total = limits_.keys}};
  BoundedTable<std::uint64_t, asio::ip::address, std::monostate> peers_{
      // stamped when last heard
      TableCaps{.per_group = limits_.peers_per_address, .total = limits_.peers}};
  BoundedTable<std::uint64_t, asio::ip::address, Pending> pending_{
      // by sequence: in send order
      TableCaps{.per_group = limits_.pending_per_address, .total = limits_.pending}};
};

} // namespace tesk::core
