// Gathering offers and their candidates until the console has been quiet.
#include "nethernet/join_assembler.hpp"

#include "tesk/net/address.hpp"
#include "tesk/proto/sdp.hpp"

#include <algorithm>

namespace tesk::core {

bool JoinAssembler::make_room(const asio::ip::address& address) {
  std::size_t from_address = 0;
  auto oldest_orphan = attempts_.end();     // of any address
  auto oldest_own_orphan = attempts_.end(); // of `address`
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
    const bool own = net::unmapped(it->second.from.address()) == address;
    from_address += own ? 1 : 0;
    if (it->second.offer) continue;
    if (oldest_orphan == attempts_.end() || it->second.first < oldest_orphan->second.first)
      oldest_orphan = it;
    if (own && (oldest_own_orphan == attempts_.end() ||
                it->second.first < oldest_own_orphan->second.first))
      oldest_own_orphan = it;
  }
  if (from_address >= limits_.per_address) {
    if (oldest_own_orphan == attempts_.end()) return false;
    attempts_.erase(oldest_own_orphan);
    return true;
  }
  if (attempts_.size() < limits_.attempts) return true;
  if (oldest_orphan == attempts_.end()) return false;
  attempts_.erase(oldest_orphan);
  return true;
}

Added JoinAssembler::add(std::uint64_t console_id, const asio::ip::udp::endpoint& from,
                         proto::Signal signal, time_point now, std::uint64_t host_id) {
  using proto::SignalType;
  const Key key{console_id, signal.connection_id};
  if (signal.type == SignalType::ConnectError)
    return attempts_.erase(key) > 0 ? Added::kept : Added::refused;
  if (signal.type != SignalType::ConnectRequest && signal.type != SignalType::CandidateAdd)
    return Added::refused;

  auto found = attempts_.find(key);
  if (found == attempts_.end()) {
    if (!make_room(net::unmapped(from.address()))) return Added::full;
    found = attempts_
                .emplace(key, Attempt{.from = from,
                                      .host_id = host_id,
                                      .offer = {},
                                      .offer_has_candidates = false,
                                      .candidates = {},
                                      .first = now,
                                      .last = now})
                .first;
  }
  auto& attempt = found->second;
  if (signal.type == SignalType::ConnectRequest) {
    if (attempt.offer) return Added::refused;
    attempt.offer = std::move(signal.data);
    attempt.offer_has_candidates = !proto::sdp_candidates(*attempt.offer).empty();
  } else {
    if (attempt.candidates.size() >= limits_.candidates) return Added::refused;
    attempt.candidates.push_back(std::move(signal.data));
  }
  attempt.from = from;
  attempt.host_id = host_id;
  attempt.last = now;
  return Added::kept;
}

JoinAssembler::time_point JoinAssembler::Attempt::due(const AssemblerLimits& limits) const {
  if (!offer) return first + limits.orphan_life;
  return offer_has_candidates ? last : last + limits.quiet;
}

std::vector<ConsoleOffer> JoinAssembler::take_ready(time_point now) {
  std::vector<ConsoleOffer> ready;
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    auto& [key, attempt] = *it;
    if (attempt.offer && now >= attempt.due(limits_)) {
      ready.push_back({.console_id = key.first,
                       .connection_id = key.second,
                       .from = attempt.from,
                       .host_id = attempt.host_id,
                       .sdp = proto::sdp_with_candidates(*attempt.offer, attempt.candidates),
                       .added_candidates = attempt.candidates.size()});
      it = attempts_.erase(it);
    } else if (!attempt.offer && now >= attempt.due(limits_)) {
      it = attempts_.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

std::optional<JoinAssembler::time_point> JoinAssembler::next_due() const {
  std::optional<time_point> due;
  for (const auto& [key, attempt] : attempts_) {
    const auto at = attempt.due(limits_);
    due = due ? std::min(*due, at) : at;
  }
  return due;
}

} // namespace tesk::core
