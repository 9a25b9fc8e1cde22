// How often one console address may have its NetherNet offers carried and its lines written: a
// LAN device that sends offers as fast as it can gets a few carried and a few Activity lines per
// period, the next one with the count of those left out. Pure: the caller brings the clock.
#pragma once

#include "shared/bounded_table.hpp"
#include "tesk/core/timings.hpp"

#include <asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tesk::core {

class OfferLimiter {
public:
  explicit OfferLimiter(OfferRates rates = {}) : rates_(rates) {}

  // True when an offer from `console` may be carried now (it is counted); false beyond the
  // period's offers (counted as refused).
  bool take_offer(const asio::ip::address& console, Clock::time_point now);

  // The lines about a console: its joins' own (joining, and how each went), and refusals for
  // lack of room, each kind with its own count per period.
  enum class Line { join, refusal };

  // Whether a line of `kind` about `console` may be written now: the period's first few joins'
  // lines, its first refusal. nullopt to leave it out, else how many of that kind were left out
  // since the last one written.
  std::optional<std::size_t> line(const asio::ip::address& console, Line kind,
                                  Clock::time_point now);

  [[nodiscard]] std::uint64_t refused() const { return refused_; }

private:
  struct Entry {
    Clock::time_point offers_since{};
    std::size_t offers = 0;
    struct Lines {
      Clock::time_point since{};
      std::size_t written = 0; // since `since`
      std::size_t left_out = 0;
    };
    std::array<Lines, 2> lines{}; // by Line
  };
  Entry& entry(const asio::ip::address& console, Clock::time_point now);

  OfferRates rates_;
  // Stamped when the console was last heard: the quietest leaves first.
  BoundedTable<asio::ip::address, asio::ip::address, Entry> entries_{
      TableCaps{.per_group = 1, .total = rates_.addresses}};
  std::uint64_t refused_ = 0;
};

} // namespace tesk::core
