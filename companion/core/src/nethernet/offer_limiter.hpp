// How often one console address may have its NetherNet offers carried and its lines written: a
// LAN device that sends offers as fast as it can gets a few carried and a few Activity lines per
// period, the next one with the count of those left out. Pure: the caller brings the clock.
#pragma once

#include "tesk/core/timings.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace tesk::core {

class OfferLimiter {
public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit OfferLimiter(OfferRates rates = {}) : rates_(rates) {}

  // True when an offer from `console` may be carried now (it is counted); false beyond the
  // period's offers (counted as refused).
  bool take_offer(const asio::ip::address& console, time_point now);

  // Whether a line about `console` may be written now, the period's first few: nullopt to leave
  // it out, else how many were left out since the last one written.
  std::optional<std::size_t> line(const asio::ip::address& console, time_point now);

  [[nodiscard]] std::uint64_t refused() const { return refused_; }

private:
  struct Entry {
    time_point offers_since{};
    std::size_t offers = 0;
    time_point lines_since{};
    std::size_t lines = 0; // written since lines_since
    std::size_t left_out = 0;
    time_point seen{};
  };
  Entry& entry(const asio::ip::address& console, time_point now);

  OfferRates rates_;
  std::map<asio::ip::address, Entry> entries_;
  std::uint64_t refused_ = 0;
};

} // namespace tesk::core
