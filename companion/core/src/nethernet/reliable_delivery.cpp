// Reliable and Ack packets: acknowledging, dropping duplicates, wrapping and re-sending.
#include "nethernet/reliable_delivery.hpp"

#include <utility>
#include <variant>

namespace tesk::core {

using asio::ip::udp;

// Decides what to send and what to hand on, from three capped tables: keys already handed on,
// peers that sent Reliable packets, and Reliables waiting for an Ack. receive fills the first two,
// and takes from the third when a matching Ack comes. prepare consults the peers to choose between
// plain and wrapped, and adds what it wraps to the waiting ones, which due then walks.
ReliableDelivery::ReliableDelivery(std::uint64_t nonce, ReliableLimits limits)
    : nonce_(nonce), limits_(limits) {}

ReliableDelivery::Received ReliableDelivery::receive(proto::DiscoveryPacket packet,
                                                     const udp::endpoint& from,
                                                     std::optional<std::uint64_t> recipient,
                                                     Clock::time_point now) {
  if (const auto* ack = std::get_if<proto::DiscoveryAck>(&packet.body)) {
    acknowledged(packet.sender, *ack);
    return {};
  }
  auto* reliable = std::get_if<proto::DiscoveryReliable>(&packet.body);
  if (!reliable) return {.ack = std::nullopt, .packet = std::move(packet)};
  // These checks come before the Ack and before any table changes, so a refused Reliable leaves
  // neither a key nor a peer behind.
  if ((recipient && reliable->recipient != *recipient) ||
      reliable->message.recipient != reliable->recipient ||
      reliable->message_sender != packet.sender) {
    ++counts_.refused;
    return {};
  }
  Received out;
  ++counts_.acks;
  out.ack = proto::DiscoveryPacket{
      reliable->recipient, proto::DiscoveryAck{packet.sender, reliable->nonce, reliable->sequence}};
  note_peer(packet.sender, from.address(), now);
  // A duplicate still returns with its Ack: the earlier one may have been lost, and the peer would
  // go on re-sending.
  if (!remember({packet.sender, reliable->nonce, reliable->sequence}, from.address(), now)) {
    ++counts_.duplicates;
    return out;
  }
  out.packet = proto::DiscoveryPacket{packet.sender, std::move(reliable->message)};
  return out;
}

bool ReliableDelivery::remember(const Key& key, const asio::ip::address& from,
                                Clock::time_point now) {
  // A duplicate does not renew the stamp: with remember at 15 s, a copy that comes 15 s after the
  // first is handed on again.
  keys_.erase_if([&](const auto& one) { return one.stamp + limits_.remember <= now; });
  if (keys_.find(key) != keys_.end()) return false;
  const auto before = keys_.given_way();
  keys_.add(key, from, now, {}, ANY_MAY_GIVE_WAY);
  counts_.keys_dropped += keys_.given_way() - before;
  return true;
}

void ReliableDelivery::note_peer(std::uint64_t peer, const asio::ip::address& address,
                                 Clock::time_point now) {
  peers_.erase_if([&](const auto& one) { return one.stamp + limits_.peer_memory <= now; });
  if (auto found = peers_.find(peer); found != peers_.end()) {
    found->second.group = address;
    found->second.stamp = now;
    return;
  }
  peers_.add(peer, address, now, {}, ANY_MAY_GIVE_WAY);
}

bool ReliableDelivery::speaks_reliable(std::uint64_t peer, Clock::time_point now) const {
  const auto found = peers_.find(peer);
  // Age is tested here too, because note_peer clears old peers only when another Reliable arrives.
  return found != peers_.end() && found->second.stamp + limits_.peer_memory > now;
}

proto::DiscoveryPacket ReliableDelivery::prepare(proto::DiscoveryPacket packet,
                                                 const udp::endpoint& to, Clock::time_point now) {
  auto* message = std::get_if<proto::DiscoveryMessage>(&packet.body);
  if (!message || !speaks_reliable(message->recipient, now)) return packet;
  const auto recipient = message->recipient;
  proto::DiscoveryPacket reliable{packet.sender,
                                  proto::DiscoveryReliable{.recipient = recipient,
                                                           .nonce = nonce_,
                                                           .sequence = ++sequence_,
                                                           .message_sender = packet.sender,
                                                           .message = std::move(*message)}};
  const auto before = pending_.given_way();
  pending_.add(sequence_, to.address(), now,
               {.out = {reliable, to}, .tries = 1, .next = now + limits_.resend}, ANY_MAY_GIVE_WAY);
  counts_.pending_dropped += pending_.given_way() - before;
  ++counts_.sent;
  return reliable;
}

void ReliableDelivery::acknowledged(std::uint64_t from_peer, const proto::DiscoveryAck& ack) {
  const auto found = pending_.find(ack.sequence);
  if (found == pending_.end()) return;
  const auto& out = found->second.value.out;
  const auto& sent = std::get<proto::DiscoveryReliable>(out.packet.body);
  // The sequence alone proves little: the Ack must also come from the peer the Reliable named, be
  // addressed to the id it was sent as, and carry this nonce. Otherwise the entry stays and its
  // re-sends go on.
  if (sent.recipient != from_peer || out.packet.sender != ack.recipient || ack.nonce != nonce_)
    return;
  pending_.erase(found);
  ++counts_.acknowledged;
}

std::vector<ReliableDelivery::Outgoing> ReliableDelivery::due(Clock::time_point now) {
  std::vector<Outgoing> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto& one = it->second.value;
    if (one.next > now) {
      ++it;
      continue;
    }
    // With tries at 5 and resend at 1 s, sends leave at 0, 1, 2, 3 and 4 s, and the entry goes at
    // 5 s, so the last send also gets a full interval for its Ack.
    if (one.tries >= limits_.tries) {
      ++counts_.given_up;
      it = pending_.erase(it);
      continue;
    }
    ++one.tries;
    // Counted from now and not from the old due time, so a late call does not bring a burst of
    // re-sends.
    one.next = now + limits_.resend;
    ++counts_.resent;
    out.push_back(one.out);
    ++it;
  }
  return out;
}

std::optional<Clock::time_point> ReliableDelivery::next_due() const {
  std::optional<Clock::time_point> next;
  for (const auto& [sequence, one] : pending_)
    if (!next || one.value.next < *next) next = one.value.next;
  return next;
}

} // namespace tesk::core
