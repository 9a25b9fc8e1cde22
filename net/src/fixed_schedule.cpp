// The timer on a fixed schedule.
#include "tesk/net/coroutine.hpp"

namespace tesk::net {

FixedSchedule::FixedSchedule(const asio::any_io_executor& executor,
                             std::chrono::steady_clock::duration period)
    : timer_(executor), start_(std::chrono::steady_clock::now()), period_(period) {}

std::int64_t next_tick(std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::duration period, std::int64_t done,
                       std::chrono::steady_clock::time_point now) {
  // More than a period since the tick just done was due: the ticks after it were missed too.
  if (now - (start + done * period) <= period) return done + 1;
  return (now - start) / period + 1; // the first tick after now
}

asio::awaitable<bool> FixedSchedule::next() {
  // The first tick is due at start; each later one as next_tick() says.
  if (tick_ > 0) tick_ = next_tick(start_, period_, tick_ - 1, std::chrono::steady_clock::now());
  timer_.expires_at(start_ + tick_ * period_);
  ++tick_;
  auto [error] = co_await timer_.async_wait(as_result);
  co_return !error;
}

} // namespace tesk::net
