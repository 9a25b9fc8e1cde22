/*
 * Probes a server on a fixed schedule and writes each outcome into the shared service state. The
 * loop in monitor_reachability owns the timing, while record_probe sorts a result into success or
 * failure inside state->update. The reachable flag left by one probe decides whether the next one
 * logs a change. After a successful probe the advertised IPv4 port goes to the game port relay, if
 * there is one.
 */
#include "tesk/core/monitor.hpp"

#include "tesk/core/transport.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace tesk::core {

namespace {

void record_success(ServiceState& state, const proto::Pong& pong,
                    std::chrono::steady_clock::time_point started) {
  // Kept before the flag is overwritten, so the log gets a line when the server comes back, not at
  // each probe.
  const bool was_reachable = state.reachable;
  state.reachable = true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  state.latency_ms = static_cast<std::uint64_t>(elapsed.count());
  state.server_name = pong.motd.display_name();
  state.server_version = pong.motd.version;
  state.players_online = pong.motd.players;
  state.players_max = pong.motd.max_players;
  state.last_error.reset();
  if (!was_reachable) state.push_log(fmt::format("server reachable ({})", pong.motd.version));
}

// Name, version and player counts stay as the last success left them; only latency is cleared.
// Repeated failures renew last_error without another log line.
void record_failure(ServiceState& state, const Error& error) {
  if (state.reachable) state.push_log(fmt::format("server unreachable: {}", error.text()));
  state.reachable = false;
  state.latency_ms.reset();
  state.last_error = error.text();
}

} // namespace

void record_probe(ServiceState& state, const Result<proto::Pong>& outcome,
                  std::chrono::steady_clock::time_point started) {
  if (outcome) {
    record_success(state, *outcome, started);
  } else {
    record_failure(state, outcome.error());
  }
}

asio::awaitable<void> monitor_reachability(asio::ip::udp::endpoint server,
                                           std::shared_ptr<SharedState> state, MonitorTiming timing,
                                           std::shared_ptr<GamePortRelay> game_port) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto schedule_start = std::chrono::steady_clock::now();
  // Tick 0 is due at once. With a 5 s interval, a tick 1 probe lasting 7 s ends at 12 s; tick 2,
  // due at 10 s, then fires immediately and tick 3 is back on time at 15 s.
  for (std::int64_t tick = 0;; ++tick) {
    // Due at start + k × interval: a late probe makes the next tick fire at once, never skip.
    timer.expires_at(schedule_start + tick * timing.interval);
    if (auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        ec)
      co_return;
    const auto started = std::chrono::steady_clock::now();
    // Awaited before update() is entered, so the state is not locked while the network is slow.
    const auto outcome = co_await router::probe(server, timing.probe_timeout);
    state->update([&](ServiceState& s) {
      record_probe(s, outcome, started);
      note_probe(s);
    });
    // Outside the lock: this binds or stops a relay.
    if (game_port && outcome) co_await game_port->follow(outcome->motd.port_v4);
  }
}

} // namespace tesk::core
