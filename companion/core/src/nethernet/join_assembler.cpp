// Gathering offers and their candidates until the console has been quiet.
#include "nethernet/join_assembler.hpp"

#include "tesk/net/address.hpp"
#include "tesk/proto/sdp.hpp"

#include <algorithm>

namespace tesk::core {

// Files the signal under its console and connection ids, so one console can have several attempts
// side by side. Only a signal that is kept reaches the updates at the end.
Gathered JoinAssembler::add(std::uint64_t console_id, const asio::ip::udp::endpoint& from,
                            proto::Signal signal, Clock::time_point now, std::uint64_t host_id) {
  using proto::SignalType;
  const Key key{console_id, signal.connection_id};
  // Handled before the lookup below, so an end for an unknown attempt never takes a slot.
  if (signal.type == SignalType::ConnectError)
    return gatherings_.erase(key) > 0 ? Gathered::kept : Gathered::refused;
  if (signal.type != SignalType::ConnectRequest && signal.type != SignalType::CandidateAdd)
    return Gathered::refused;

  auto found = gatherings_.find(key);
  if (found == gatherings_.end()) {
    // Offers never give way: one device's orphan candidates cannot keep another's offer out.
    found = gatherings_.add(key, net::unmapped(from.address()), now,
                            Gathering{.from = from,
                                      .host_id = host_id,
                                      .offer = {},
                                      .offer_has_candidates = false,
                                      .candidates = {},
                                      .first = now,
                                      .last = now},
                            [](const Gatherings::Entry& one) { return !one.value.offer; });
    if (found == gatherings_.end()) return Gathered::full;
  }
  auto& gathering = found->second.value;
  if (signal.type == SignalType::ConnectRequest) {
    // The first offer stands. Returning here also leaves the sender and the quiet clock as they
    // were, so repeated offers cannot postpone the answer.
    if (gathering.offer) return Gathered::refused;
    gathering.offer = std::move(signal.data);
    // Worked out once, on arrival, because due() is asked about every waiting attempt again and
    // again.
    gathering.offer_has_candidates = !proto::sdp_candidates(*gathering.offer).empty();
  } else {
    if (gathering.candidates.size() >= limits_.candidates) return Gathered::refused;
    gathering.candidates.push_back(std::move(signal.data));
  }
  gathering.from = from;
  gathering.host_id = host_id;
  gathering.last = now;
  return Gathered::kept;
}

// Orphan candidates are timed from the first signal, so sending more of them does not prolong
// their life. An offer is timed from the last one: if quiet were 200 ms, an offer at 0 and a
// candidate at 150 would be due at 350.
Clock::time_point JoinAssembler::Gathering::due(const AssemblerLimits& limits) const {
  if (!offer) return first + limits.orphan_life;
  return offer_has_candidates ? last : last + limits.quiet;
}

// Walks the whole table once and removes what is due: offers are handed out, orphan candidates
// just dropped.
std::vector<ConsoleOffer> JoinAssembler::take_ready(Clock::time_point now) {
  std::vector<ConsoleOffer> ready;
  for (auto it = gatherings_.begin(); it != gatherings_.end();) {
    const auto& key = it->first;
    auto& gathering = it->second.value;
    if (gathering.offer && now >= gathering.due(limits_)) {
      // The braces are evaluated from left to right, so the merged SDP and the candidate count
      // must stay ahead of the two moves that empty their sources. The key refers into the entry,
      // which is why the erase follows.
      ready.push_back({.console_id = key.first,
                       .connection_id = key.second,
                       .from = gathering.from,
                       .host_id = gathering.host_id,
                       .sdp = proto::sdp_with_candidates(*gathering.offer, gathering.candidates),
                       .added_candidates = gathering.candidates.size(),
                       .as_sent = std::move(*gathering.offer),
                       .candidates = std::move(gathering.candidates)});
      it = gatherings_.erase(it);
    } else if (!gathering.offer && now >= gathering.due(limits_)) {
      it = gatherings_.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

// The result can already lie in the past, as for an offer with candidates of its own, which is due
// from its last signal on.
std::optional<Clock::time_point> JoinAssembler::next_due() const {
  std::optional<Clock::time_point> due;
  for (const auto& [key, entry] : gatherings_) {
    const auto at = entry.value.due(limits_);
    due = due ? std::min(*due, at) : at;
  }
  return due;
}

} // namespace tesk::core
