// Sleeping until the next due time.
#include "tesk/net/due_timer.hpp"

#include "tesk/net/coroutine.hpp"

#include <algorithm>

namespace tesk::net {

asio::awaitable<bool> DueTimer::sleep(std::optional<time_point> due, time_point now) {
  if (due) {
    timer_.expires_after(std::max(*due - now, std::chrono::steady_clock::duration::zero()));
  } else {
    timer_.expires_at(time_point::max()); // parked until wake()
  }
  const auto [error] = co_await timer_.async_wait(as_result);
  co_return !error || error == asio::error::operation_aborted;
}

} // namespace tesk::net
