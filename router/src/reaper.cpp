// The idle reaper's timer.
#include "reaper.hpp"

#include "tesk/router/coroutine.hpp"

#include <asio/this_coro.hpp>

namespace tesk::router {

asio::awaitable<void> reap_periodically(std::function<bool()> pass, Clock::duration period) {
  FixedSchedule schedule(co_await asio::this_coro::executor, period);
  while (co_await schedule.next() && pass()) {
  }
}

} // namespace tesk::router
