// The idle reaper's timer.
#include "reaper.hpp"

#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>

namespace tesk::router {

using net::FixedSchedule;

asio::awaitable<void> reap_periodically(std::function<bool()> pass, Clock::duration period) {
  // The first pass runs at once, when the relay starts and before its loop takes a datagram
  // (it reads this PC's networks); the others on the schedule, whose first tick is now.
  FixedSchedule schedule(co_await asio::this_coro::executor, period);
  if (!pass()) co_return;
  co_await schedule.next();
  while (co_await schedule.next() && pass()) {
  }
}

} // namespace tesk::router
