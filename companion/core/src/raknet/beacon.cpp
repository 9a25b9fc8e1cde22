// The relay on the listen address, and the console count of every relay.
#include "raknet/beacon.hpp"

#include "raknet/bind_relay.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

namespace tesk::core {

namespace {

// Binds a relay toward the server's current address, subscribes it to later address changes, then
// waits in Router::run while a separately spawned task keeps writing the console total into the
// shared state. If the bind fails, the relay part ends there, and the count is published only when
// a game port relay exists and the socket was the cause. Address changes go through one helper,
// which turns a refused move into a log line.
void move_relay(router::Router& relay, const asio::ip::udp::endpoint& upstream,
                SharedState& state) {
  if (auto moved = relay.set_upstream(upstream); !moved)
    state.update([&](ServiceState& s) { s.push_log(moved.error().text()); });
}

} // namespace

asio::awaitable<void> run_beacon(asio::ip::udp::endpoint listen,
                                 std::shared_ptr<ServerEndpoint> server,
                                 std::shared_ptr<SharedState> state, BeaconTiming timing,
                                 router::RelayHooks hooks, std::shared_ptr<GamePortRelay> game_port,
                                 ConsoleCounts more_counts) {
  const auto executor = co_await asio::this_coro::executor;
  // Kept for the comparison after watch(), which shows whether the server moved while the relay
  // was being bound.
  const auto upstream = server->current();
  auto bound = bind_relay(executor, listen, upstream,
                          {.periods = timing.relay, .hooks = std::move(hooks)}, *state);
  if (!bound) { // shown in the state already
    // The followed game port may still relay when only this socket was refused.
    if (game_port && bound.error().reason == router::BindFailure::Reason::socket) {
      net::spawn(executor,
                 publish_console_count_of_all_relays(nullptr, state, timing.count_period, game_port,
                                                     std::move(more_counts)),
                 "console count");
    }
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("beacon listening on {}", net::to_string(listen)));
  });
  std::shared_ptr<router::Router> relay = std::move(*bound);
  // A move before the watch began is in the value it returns; every later one is posted here.
  const auto now = server->watch(executor, [weak = std::weak_ptr<router::Router>(relay),
                                            state](const asio::ip::udp::endpoint& moved) {
    // The weak pointer keeps the server's watcher from holding the relay alive; a relay that is
    // gone or stopping is not moved.
    if (auto alive = weak.lock(); alive && !alive->stopping()) move_relay(*alive, moved, *state);
  });
  // Bound toward A, with the server at B by the time watch() returns: no callback reports that
  // move, so it is made here.
  if (now != upstream) move_relay(*relay, now, *state);
  // The publisher gets its own share of the relay, so the move into run() below does not take it
  // away.
  net::spawn(executor,
             publish_console_count_of_all_relays(relay, state, timing.count_period,
                                                 std::move(game_port), std::move(more_counts)),
             "console count");
  co_await router::Router::run(std::move(relay));
}

asio::awaitable<void> publish_console_count_of_all_relays(std::shared_ptr<router::Router> beacon,
                                                          std::shared_ptr<SharedState> state,
                                                          Clock::duration period,
                                                          std::shared_ptr<GamePortRelay> game_port,
                                                          ConsoleCounts more_counts) {
  net::FixedSchedule schedule(co_await asio::this_coro::executor, period);
  while (co_await schedule.next()) {
    // Each takes and releases its relay's table lock.
    std::uint64_t count = beacon ? beacon->session_count() : 0;
    if (game_port) count += game_port->session_count();
    for (const auto& more : more_counts)
      count += more();
    // The sum is finished before update(), so no relay is queried inside it. It replaces the old
    // value: 3 beacon, 2 game port and 1 further session give 6.
    state->update([&](ServiceState& s) { s.consoles = count; });
  }
}

} // namespace tesk::core
