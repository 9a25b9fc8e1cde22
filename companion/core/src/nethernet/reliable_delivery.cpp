// Reliable and Ack packets: acknowledging, dropping duplicates, wrapping and re-sending.
#include "nethernet/reliable_delivery.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

namespace tesk::core {

using asio::ip::udp;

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
  if (!remember({packet.sender, reliable->nonce, reliable->sequence}, from.address(), now)) {
    ++counts_.duplicates;
    return out;
  }
  out.packet = proto::DiscoveryPacket{packet.sender, std::move(reliable->message)};
  return out;
}

bool ReliableDelivery::remember(const Key& key, const asio::ip::address& from,
                                Clock::time_point now) {
  while (!keys_.empty() && keys_.front().at + limits_.remember <= now) {
    key_index_.erase(keys_.front().key);
    keys_.pop_front();
  }
  if (key_index_.contains(key)) return false;
  const auto same = [&](const Remembered& r) { return r.from == from; };
  if (static_cast<std::size_t>(std::ranges::count_if(keys_, same)) >= limits_.keys_per_address) {
    const auto oldest = std::ranges::find_if(keys_, same);
    key_index_.erase(oldest->key);
    keys_.erase(oldest);
    ++counts_.keys_dropped;
  }
  if (keys_.size() >= limits_.keys) {
    key_index_.erase(keys_.front().key);
    keys_.pop_front();
    ++counts_.keys_dropped;
  }
  keys_.push_back({key, from, now});
  key_index_.emplace(key, std::prev(keys_.end()));
  return true;
}

void ReliableDelivery::note_peer(std::uint64_t peer, const asio::ip::address& address,
                                 Clock::time_point now) {
  std::erase_if(peers_,
                [&](const auto& entry) { return entry.second.last + limits_.peer_memory <= now; });
  if (auto found = peers_.find(peer); found != peers_.end()) {
    found->second = {address, now};
    return;
  }
  const auto oldest_where = [&](auto&& keep) {
    auto oldest = peers_.end();
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
      if (keep(it->second) && (oldest == peers_.end() || it->second.last < oldest->second.last))
        oldest = it;
    return oldest;
  };
  const auto same = [&](const Peer& p) { return p.address == address; };
  if (static_cast<std::size_t>(std::ranges::count_if(peers_, [&](const auto& entry) {
        return same(entry.second);
      })) >= limits_.peers_per_address)
    peers_.erase(oldest_where(same));
  if (peers_.size() >= limits_.peers) peers_.erase(oldest_where([](const Peer&) { return true; }));
  peers_.emplace(peer, Peer{address, now});
}

bool ReliableDelivery::speaks_reliable(std::uint64_t peer, Clock::time_point now) const {
  const auto found = peers_.find(peer);
  return found != peers_.end() && found->second.last + limits_.peer_memory > now;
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
  make_room_for(to.address());
  pending_.push_back({.out = {reliable, to}, .tries = 1, .next = now + limits_.resend});
  ++counts_.sent;
  return reliable;
}

void ReliableDelivery::make_room_for(const asio::ip::address& address) {
  const auto same = [&](const Pending& p) { return p.out.to.address() == address; };
  if (static_cast<std::size_t>(std::ranges::count_if(pending_, same)) >=
      limits_.pending_per_address) {
    pending_.erase(std::ranges::find_if(pending_, same));
    ++counts_.pending_dropped;
  }
  if (pending_.size() >= limits_.pending) {
    pending_.pop_front();
    ++counts_.pending_dropped;
  }
}

void ReliableDelivery::acknowledged(std::uint64_t from_peer, const proto::DiscoveryAck& ack) {
  const auto erased = std::erase_if(pending_, [&](const Pending& p) {
    const auto& sent = std::get<proto::DiscoveryReliable>(p.out.packet.body);
    return sent.recipient == from_peer && p.out.packet.sender == ack.recipient &&
           sent.nonce == ack.nonce && sent.sequence == ack.sequence;
  });
  counts_.acknowledged += erased;
}

std::vector<ReliableDelivery::Outgoing> ReliableDelivery::due(Clock::time_point now) {
  std::vector<Outgoing> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->next > now) {
      ++it;
      continue;
    }
    if (it->tries >= limits_.tries) {
      ++counts_.given_up;
      it = pending_.erase(it);
      continue;
    }
    ++it->tries;
    it->next = now + limits_.resend;
    ++counts_.resent;
    out.push_back(it->out);
    ++it;
  }
  return out;
}

std::optional<ReliableDelivery::Clock::time_point> ReliableDelivery::next_due() const {
  std::optional<Clock::time_point> next;
  for (const auto& p : pending_)
    if (!next || p.next < *next) next = p.next;
  return next;
}

} // namespace tesk::core
