// Offers and lines per console address, per period.
#include "nethernet/offer_limiter.hpp"

#include <utility>

namespace tesk::core {

// Keeps one table entry per console address, made on first use and stamped on each call, so offers
// and lines both count as hearing the console. Counts run in windows: the first call at or after
// the end of a period starts the next one from zero.
OfferLimiter::Entry& OfferLimiter::entry(const asio::ip::address& console, Clock::time_point now) {
  auto found = entries_.find(console);
  if (found == entries_.end()) {
    Entry fresh;
    fresh.offers_since = now;
    found = entries_.add(console, console, now, fresh, ANY_MAY_GIVE_WAY);
  }
  found->second.stamp = now;
  return found->second.value;
}

bool OfferLimiter::take_offer(const asio::ip::address& console, Clock::time_point now) {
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

std::optional<std::size_t> OfferLimiter::line(const asio::ip::address& console, Line kind,
                                              Clock::time_point now) {
  auto& lines = entry(console, now).lines.at(static_cast<std::size_t>(kind));
  if (lines.written == 0 || now - lines.since >= rates_.period) {
    lines.since = now;
    lines.written = 0;
  }
  // With rates_.lines at 3, a period's fourth join line is left out; for refusals, the second.
  if (lines.written >= (kind == Line::join ? rates_.lines : 1U)) {
    ++lines.left_out;
    return std::nullopt;
  }
  ++lines.written;
  // left_out outlives the period and is zeroed only here.
  return std::exchange(lines.left_out, 0);
}

} // namespace tesk::core
