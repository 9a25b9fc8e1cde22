// The idle reaper's timer.
#include "reaper.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tesk::router {

asio::awaitable<void> reap_periodically(std::function<bool()> pass, Clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (pass()) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

} // namespace tesk::router
