#include "tesk/core/beacon.hpp"

#include "tesk/router/address.hpp"
#include "tesk/router/forwarding_loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace tesk::core {

asio::awaitable<void> run_beacon(asio::ip::udp::endpoint listen, asio::ip::udp::endpoint upstream,
                                 std::shared_ptr<SharedState> state, BeaconTiming timing) {
  const auto executor = co_await asio::this_coro::executor;
  // A server address that leads back to the listen socket would relay into itself.
  if (auto loop = router::check_forwarding_loop(listen, upstream); !loop) {
    state->update([&](ServiceState& s) {
      s.push_log(loop.error().text());
      s.last_error = loop.error().text();
    });
    co_return;
  }
  auto bound = router::Router::bind(executor, listen, upstream, timing.relay);
  if (!bound) {
    state->update([&](ServiceState& s) {
      s.push_log(fmt::format("could not bind {}: {} \u2014 is another beacon (or phantom) already "
                             "running?",
                             router::to_string(listen), bound.error().text()));
      s.last_error = bound.error().text();
    });
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("beacon listening on {}", router::to_string(listen)));
  });
  std::shared_ptr<router::Router> relay = std::move(*bound);
  asio::co_spawn(executor, publish_console_count(relay, state, timing.count_period),
                 asio::detached);
  co_await router::Router::run(std::move(relay));
}

asio::awaitable<void> publish_console_count(std::shared_ptr<router::Router> router,
                                            std::shared_ptr<SharedState> state,
                                            std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto schedule_start = std::chrono::steady_clock::now();
  for (std::int64_t tick = 0;; ++tick) {
    timer.expires_at(schedule_start + tick * period);
    if (auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        ec)
      co_return;
    const auto count = router->session_count(); // takes and releases the relay's table lock
    state->update([&](ServiceState& s) { s.consoles = count; });
  }
}

} // namespace tesk::core
