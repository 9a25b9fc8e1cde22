// Gathering offers and their candidates until the console has been quiet.
#include "nethernet/join_assembler.hpp"

#include "tesk/net/address.hpp"
#include "tesk/proto/sdp.hpp"

#include <algorithm>

namespace tesk::core {

Gathered JoinAssembler::add(std::uint64_t console_id, const asio::ip::udp::endpoint& from,
                            proto::Signal signal, Clock::time_point now, std::uint64_t host_id) {
  using proto::SignalType;
  const Key key{console_id, signal.connection_id};
  if (signal.type == SignalType::ConnectError)
    return attempts_.erase(key) > 0 ? Gathered::kept : Gathered::refused;
  if (signal.type != SignalType::ConnectRequest && signal.type != SignalType::CandidateAdd)
    return Gathered::refused;

  auto found = attempts_.find(key);
  if (found == attempts_.end()) {
    // Offers never give way: one device's orphan candidates cannot keep another's offer out.
    found = attempts_.add(key, net::unmapped(from.address()), now,
                          Attempt{.from = from,
                                  .host_id = host_id,
                                  .offer = {},
                                  .offer_has_candidates = false,
                                  .candidates = {},
                                  .first = now,
                                  .last = now},
                          [](const Attempts::Entry& one) { return !one.value.offer; });
    if (found == attempts_.end()) return Gathered::full;
  }
  auto& attempt = found->second.value;
  if (signal.type == SignalType::ConnectRequest) {
    if (attempt.offer) return Gathered::refused;
    attempt.offer = std::move(signal.data);
    attempt.offer_has_candidates = !proto::sdp_candidates(*attempt.offer).empty();
  } else {
    if (attempt.candidates.size() >= limits_.candidates) return Gathered::refused;
    attempt.candidates.push_back(std::move(signal.data));
  }
  attempt.from = from;
  attempt.host_id = host_id;
  attempt.last = now;
  return Gathered::kept;
}

Clock::time_point JoinAssembler::Attempt::due(const AssemblerLimits& limits) const {
  if (!offer) return first + limits.orphan_life;
  return offer_has_candidates ? last : last + limits.quiet;
}

std::vector<ConsoleOffer> JoinAssembler::take_ready(Clock::time_point now) {
  std::vector<ConsoleOffer> ready;
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    const auto& key = it->first;
    auto& attempt = it->second.value;
    if (attempt.offer && now >= attempt.due(limits_)) {
      ready.push_back({.console_id = key.first,
                       .connection_id = key.second,
                       .from = attempt.from,
                       .host_id = attempt.host_id,
                       .sdp = proto::sdp_with_candidates(*attempt.offer, attempt.candidates),
                       .added_candidates = attempt.candidates.size(),
                       .as_sent = std::move(*attempt.offer),
                       .candidates = std::move(attempt.candidates)});
      it = attempts_.erase(it);
    } else if (!attempt.offer && now >= attempt.due(limits_)) {
      it = attempts_.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

std::optional<Clock::time_point> JoinAssembler::next_due() const {
  std::optional<Clock::time_point> due;
  for (const auto& [key, entry] : attempts_) {
    const auto at = entry.value.due(limits_);
    due = due ? std::min(*due, at) : at;
  }
  return due;
}

} // namespace tesk::core
