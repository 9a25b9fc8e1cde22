// The timer on a fixed schedule.
#include "tesk/net/coroutine.hpp"

namespace tesk::net {

FixedSchedule::FixedSchedule(const asio::any_io_executor& executor,
                             std::chrono::steady_clock::duration period)
    : timer_(executor), start_(std::chrono::steady_clock::now()), period_(period) {}

asio::awaitable<bool> FixedSchedule::next() {
  timer_.expires_at(start_ + tick_ * period_);
  ++tick_;
  auto [error] = co_await timer_.async_wait(as_result);
  co_return !error;
}

} // namespace tesk::net
