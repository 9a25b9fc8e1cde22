// Offers and lines per console address, per period.
#include "nethernet/offer_limiter.hpp"

#include <algorithm>
#include <utility>

namespace tesk::core {

OfferLimiter::Entry& OfferLimiter::entry(const asio::ip::address& console, time_point now) {
  auto found = entries_.find(console);
  if (found == entries_.end()) {
    if (entries_.size() >= rates_.addresses) {
      const auto quietest = std::ranges::min_element(
          entries_, [](const auto& a, const auto& b) { return a.second.seen < b.second.seen; });
      entries_.erase(quietest);
    }
    Entry fresh;
    fresh.offers_since = now;
    found = entries_.emplace(console, fresh).first;
  }
  found->second.seen = now;
  return found->second;
}

bool OfferLimiter::take_offer(const asio::ip::address& console, time_point now) {
  auto& one = entry(console, now);
  if (now - one.offers_since >= rates_.period) {
    one.offers_since = now;
    one.offers = 0;
  }
  if (one.offers >= rates_.offers) {
    ++refused_;
    return false;
  }
  ++one.offers;
  return true;
}

std::optional<std::size_t> OfferLimiter::line(const asio::ip::address& console, time_point now) {
  auto& one = entry(console, now);
  if (now - one.lines_since >= rates_.period || one.lines == 0) {
    one.lines_since = now;
    one.lines = 0;
  }
  if (one.lines >= rates_.lines) {
    ++one.left_out;
    return std::nullopt;
  }
  ++one.lines;
  return std::exchange(one.left_out, 0);
}

} // namespace tesk::core
