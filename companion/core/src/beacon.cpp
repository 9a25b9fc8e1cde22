#include "tesk/core/beacon.hpp"

#include "bind_failure.hpp"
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
                                 std::shared_ptr<SharedState> state, BeaconTiming timing,
                                 std::shared_ptr<GamePortRelay> game_port,
                                 std::shared_ptr<const JoinRelays> join_relays) {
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
    state->update([&](ServiceState& s) { record_bind_failure(s, listen, bound.error()); });
    log_bind_failure(listen, bound.error());
    if (game_port) {
      asio::co_spawn(executor,
                     publish_console_count(nullptr, state, timing.count_period, game_port, join_relays),
                     asio::detached);
    }
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("beacon listening on {}", router::to_string(listen)));
  });
  std::shared_ptr<router::Router> relay = std::move(*bound);
  asio::co_spawn(executor,
                 publish_console_count(relay, state, timing.count_period, std::move(game_port),
                                       std::move(join_relays)),
                 asio::detached);
  co_await router::Router::run(std::move(relay));
}

asio::awaitable<void> publish_console_count(std::shared_ptr<router::Router> router,
                                            std::shared_ptr<SharedState> state,
                                            std::chrono::steady_clock::duration period,
                                            std::shared_ptr<GamePortRelay> game_port,
                                 std::shared_ptr<const JoinRelays> join_relays) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto schedule_start = std::chrono::steady_clock::now();
  for (std::int64_t tick = 0;; ++tick) {
    timer.expires_at(schedule_start + tick * period);
    if (auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        ec)
      co_return;
    // Each takes and releases its relay's table lock.
    std::uint64_t count = router ? router->session_count() : 0;
    if (game_port) count += game_port->session_count();
    if (join_relays) count += join_relays->session_count();
    state->update([&](ServiceState& s) { s.consoles = count; });
  }
}

} // namespace tesk::core
