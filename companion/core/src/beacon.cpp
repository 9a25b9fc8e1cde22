/*
 * Runs the relay on the listen address and keeps the console count in the shared state. run_beacon
 * binds the relay, starts publish_console_count beside it and then stays in the relay's run. The
 * count task adds up the sessions of up to three relays and writes the total into the state each
 * period.
 */
#include "tesk/core/beacon.hpp"

#include "bind_relay.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

namespace tesk::core {

asio::awaitable<void> run_beacon(asio::ip::udp::endpoint listen, asio::ip::udp::endpoint upstream,
                                 std::shared_ptr<SharedState> state, BeaconTiming timing,
                                 std::shared_ptr<GamePortRelay> game_port,
                                 std::shared_ptr<const JoinRelays> join_relays) {
  const auto executor = co_await asio::this_coro::executor;
  auto bound = bind_relay(executor, listen, upstream, timing.relay, *state);
  if (!bound) { // shown in the state already
    // The followed game port may still relay when only this socket was refused.
    if (game_port && bound.error().reason == router::BindFailure::Reason::socket) {
      // The null router makes the count start at zero, so only game_port and join_relays add to
      // it. After a bind failure of another kind no count task starts here.
      net::spawn(executor,
                 publish_console_count(nullptr, state, timing.count_period, game_port, join_relays),
                 "console count");
    }
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("beacon listening on {}", net::to_string(listen)));
  });
  std::shared_ptr<router::Router> relay = std::move(*bound);
  // Spawned before the wait below, which lasts as long as the relay runs. The task holds its own
  // pointer to the relay.
  net::spawn(executor,
             publish_console_count(relay, state, timing.count_period, std::move(game_port),
                                   std::move(join_relays)),
             "console count");
  co_await router::Router::run(std::move(relay));
}

asio::awaitable<void> publish_console_count(std::shared_ptr<router::Router> router,
                                            std::shared_ptr<SharedState> state,
                                            std::chrono::steady_clock::duration period,
                                            std::shared_ptr<GamePortRelay> game_port,
                                            std::shared_ptr<const JoinRelays> join_relays) {
  net::FixedSchedule schedule(co_await asio::this_coro::executor, period);
  while (co_await schedule.next()) {
    // Each takes and releases its relay's table lock.
    std::uint64_t count = router ? router->session_count() : 0;
    if (game_port) count += game_port->session_count();
    if (join_relays) count += join_relays->session_count();
    // The sum is complete before this lock is taken, so no relay's table lock is held inside it.
    state->update([&](ServiceState& s) { s.consoles = count; });
  }
}

} // namespace tesk::core
