// Reliable delivery on one of this PC's discovery sockets.
#include "nethernet/reliable_sender.hpp"

#include "nethernet/network_id.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"

namespace tesk::core {

// Puts packets in both directions through one ReliableDelivery and lets what results leave through
// the owner's send function. send and receive work at once, while resend is a loop that sleeps
// until the delivery's next due time. The nonce is drawn here, once, so all Reliables of this
// object share it.
ReliableSender::ReliableSender(const asio::any_io_executor& executor, ReliableLimits limits,
                               SendAsIs send_as_is)
    : delivery_(random_network_id(), limits), wake_(executor), send_as_is_(std::move(send_as_is)) {}

void ReliableSender::send(const proto::DiscoveryPacket& packet, const asio::ip::udp::endpoint& to) {
  const auto before = delivery_.pending();
  send_as_is_(delivery_.prepare(packet, to, Clock::now()), to);
  if (delivery_.pending() != before) wake_.wake(); // a new re-send to schedule
}

std::optional<proto::DiscoveryPacket>
ReliableSender::receive(proto::DiscoveryPacket packet, const asio::ip::udp::endpoint& from,
                        std::optional<std::uint64_t> recipient) {
  auto received = delivery_.receive(std::move(packet), from, recipient, Clock::now());
  // The Ack leaves even when there is no packet to hand on, as with a duplicate.
  if (received.ack) send_as_is_(*received.ack, from);
  return std::move(received.packet);
}

bool ReliableSender::own_come_back(bool own, const asio::ip::udp::endpoint& from,
                                   const char* where) {
  if (!own) return false;
  // This host's own Request or signal, come back: answering it would loop.
  if (own_drops_++ == 0)
    tesk::log::get("tesk_discovery")
        ->debug("packet from {} on {} with this host's own network id dropped (and every later "
                "one)",
                net::to_string(from), where);
  return true;
}

asio::awaitable<void> ReliableSender::resend(std::function<bool()> open) {
  while (open()) {
    // The due time is asked anew each round; after an early wake, due may return nothing and the
    // loop just sleeps again.
    if (!co_await wake_.sleep(delivery_.next_due(), Clock::now())) co_return;
    for (const auto& out : delivery_.due(Clock::now()))
      send_as_is_(out.packet, out.to);
  }
}

} // namespace tesk::core
