// The joins whose offers were carried to the server, remembered for a join's life: a console's
// offer that arrives twice (a datagram repeated on the way) is answered from what was decided for
// the first, never carried a second time. Pure: the caller brings the clock.
#pragma once

#include "shared/bounded_table.hpp"
#include "tesk/core/clock.hpp"
#include "tesk/proto/signal.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace tesk::core {

struct CarriedJoinLimits {
  Clock::duration life = std::chrono::seconds(60); // a relay's idle time
  std::size_t per_address = 16; // joins remembered per console address; its oldest goes first
  std::size_t total = 64;       // all consoles together; the oldest goes first
};

class CarriedJoins {
public:
  explicit CarriedJoins(CarriedJoinLimits limits = {}) : limits_(limits) {}

  // What was decided for a remembered join.
  struct Decided {
    std::optional<proto::Signal> reply; // nullopt: still under way, nothing to answer yet
  };

  // The join of `connection_id` from `console_id`, when it was carried within its life.
  [[nodiscard]] std::optional<Decided> find(std::uint64_t console_id, std::uint64_t connection_id,
                                            Clock::time_point now) const;

  // Remembers a join whose offer is carried now; the oldest of its address, or of all, makes room.
  void remember(std::uint64_t console_id, std::uint64_t connection_id,
                const asio::ip::address& console, Clock::time_point now);

  // The answer or refusal given for a remembered join, to give again to a repeat.
  void decide(std::uint64_t console_id, std::uint64_t connection_id, proto::Signal reply);

  [[nodiscard]] std::size_t size() const { return joins_.size(); }

private:
  using Key = std::pair<std::uint64_t, std::uint64_t>; // console id, connection id
  using Joins = BoundedTable<Key, asio::ip::address, std::optional<proto::Signal>>; // the reply

  CarriedJoinLimits limits_;
  Joins joins_{TableCaps{.per_group = limits_.per_address, .total = limits_.total}};
};

} // namespace tesk::core
