// Carried joins, remembered so that a repeated offer is not carried twice.
#include "nethernet/carried_joins.hpp"

#include "tesk/net/address.hpp"

#include <algorithm>

namespace tesk::core {

std::optional<CarriedJoins::Decided>
CarriedJoins::find(std::uint64_t console_id, std::uint64_t connection_id, time_point now) const {
  const auto found = joins_.find({console_id, connection_id});
  if (found == joins_.end() || now - found->second.carried >= limits_.life) return std::nullopt;
  return Decided{found->second.reply};
}

void CarriedJoins::remember(std::uint64_t console_id, std::uint64_t connection_id,
                            const asio::ip::address& console, time_point now) {
  const auto address = net::unmapped(console);
  std::erase_if(joins_, [&](const auto& one) { return now - one.second.carried >= limits_.life; });
  const auto oldest = [&](bool own_only) {
    auto pick = joins_.end();
    for (auto it = joins_.begin(); it != joins_.end(); ++it) {
      if (own_only && it->second.console != address) continue;
      if (pick == joins_.end() || it->second.carried < pick->second.carried) pick = it;
    }
    return pick;
  };
  const auto from_address =
      std::ranges::count_if(joins_, [&](const auto& one) { return one.second.console == address; });
  if (static_cast<std::size_t>(from_address) >= limits_.per_address) {
    joins_.erase(oldest(true));
  } else if (joins_.size() >= limits_.total) {
    joins_.erase(oldest(false));
  }
  joins_.insert_or_assign({console_id, connection_id}, Join{address, now, std::nullopt});
}

void CarriedJoins::decide(std::uint64_t console_id, std::uint64_t connection_id,
                          proto::Signal reply) {
  if (const auto found = joins_.find({console_id, connection_id}); found != joins_.end())
    found->second.reply = std::move(reply);
}

} // namespace tesk::core
