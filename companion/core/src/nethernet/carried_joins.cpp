// Carried joins, remembered so that a repeated offer is not carried twice.
#include "nethernet/carried_joins.hpp"

#include "tesk/net/address.hpp"

namespace tesk::core {

std::optional<CarriedJoins::Decided> CarriedJoins::find(std::uint64_t console_id,
                                                        std::uint64_t connection_id,
                                                        Clock::time_point now) const {
  const auto found = joins_.find({console_id, connection_id});
  // An entry exactly as old as `life` is expired: with 60 s it is found at 59 s and not at 60 s,
  // even if it still sits in the table.
  if (found == joins_.end() || now - found->second.stamp >= limits_.life) return std::nullopt;
  return Decided{found->second.value};
}

void CarriedJoins::remember(std::uint64_t console_id, std::uint64_t connection_id,
                            const asio::ip::address& console, Clock::time_point now) {
  // Expired joins go first, so they cannot cost a live one its place. Dropping the same key next
  // makes the join start afresh, with a new stamp and no reply.
  joins_.erase_if([&](const Joins::Entry& one) { return now - one.stamp >= limits_.life; });
  joins_.erase({console_id, connection_id});
  // A memory, not a slot: the oldest always gives way.
  joins_.add({console_id, connection_id}, net::unmapped(console), now, std::nullopt,
             [](const Joins::Entry&) { return true; });
}

void CarriedJoins::decide(std::uint64_t console_id, std::uint64_t connection_id,
                          proto::Signal reply) {
  // A join that has already given way is ignored, not added again. The stamp stays, so its life
  // still counts from when it was remembered.
  if (const auto found = joins_.find({console_id, connection_id}); found != joins_.end())
    found->second.value = std::move(reply);
}

} // namespace tesk::core
