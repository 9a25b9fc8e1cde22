// Probing the server on the probe schedule and recording what it said.
#include "raknet/reachability_monitor.hpp"

#include "shared/plain_words.hpp"
#include "tesk/base/error_chain.hpp"
#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/core/transport.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

namespace tesk::core {

namespace {

void record_success(ServiceState& state, const proto::Pong& pong, Clock::time_point started) {
  const bool was_reachable = state.reachable;
  state.reachable = true;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  state.latency_ms = static_cast<std::uint64_t>(elapsed.count());
  // The server's own text, cleaned before it reaches the window, a status line or a log.
  state.server_name = clean_remote_text(pong.motd.display_name());
  state.server_version = clean_remote_text(pong.motd.version);
  state.players_online = pong.motd.players;
  state.players_max = pong.motd.max_players;
  state.server_guid = pong.server_guid;
  state.last_error.reset();
  if (!was_reachable) state.push_log(fmt::format("server reachable ({})", state.server_version));
}

void record_failure(ServiceState& state, const Error& error) {
  auto text = clean_remote_text(error.text()); // a status error quotes the server's text
  if (state.reachable) state.push_log(fmt::format("server unreachable: {}", text));
  state.reachable = false;
  state.latency_ms.reset();
  state.last_error = std::move(text);
}

} // namespace

void record_probe(ServiceState& state, const Result<proto::Pong>& outcome,
                  Clock::time_point started) {
  if (outcome) {
    record_success(state, *outcome, started);
  } else {
    record_failure(state, outcome.error());
  }
}

void record_probe_round(ServiceState& state, const router::ProbeResult& outcome,
                        Clock::time_point started, const asio::ip::udp::endpoint& server,
                        Clock::duration timeout) {
  if (outcome) {
    record_success(state, *outcome, started);
  } else {
    record_failure(state, outcome.error());
  }
  note_probe_failure(state, outcome ? std::nullopt : std::optional(outcome.error().kind()), server,
                     std::chrono::ceil<std::chrono::seconds>(timeout));
  note_probe(state);
}

asio::awaitable<void> monitor_reachability(std::shared_ptr<const ServerEndpoint> server,
                                           std::shared_ptr<SharedState> state, MonitorTiming timing,
                                           std::shared_ptr<GamePortRelay> game_port,
                                           std::shared_ptr<ServerNameFollower> follower) {
  // Due at start + k × interval, never drifting; after a pause the missed ticks are skipped.
  net::FixedSchedule schedule(co_await asio::this_coro::executor, timing.interval);
  while (co_await schedule.next()) {
    const auto started = Clock::now();
    const auto address = server->current();
    const auto outcome = co_await router::probe(address, timing.probe_timeout);
    state->update([&](ServiceState& s) {
      record_probe_round(s, outcome, started, address, timing.probe_timeout);
    });
    // The window keeps the outermost message; the log has the reason below it.
    if (!outcome) log::get("tesk_core")->debug("probe failed: {}", error_chain(outcome.error()));
    // Handed over, not awaited: the relay's executor binds and stops relays on its own.
    if (game_port && outcome) game_port->advertise(outcome->motd.port_v4_value);
    // A pong that hides the status is the server answering at this address all the same.
    const bool answered = outcome || outcome.error().kind() == router::ProbeFailure::hidden_status;
    if (follower) follower->after_probe(answered, Clock::now());
  }
}

asio::awaitable<void> monitor_reachability(asio::ip::udp::endpoint server,
                                           std::shared_ptr<SharedState> state, MonitorTiming timing,
                                           std::shared_ptr<GamePortRelay> game_port) {
  return monitor_reachability(std::make_shared<const ServerEndpoint>(server), std::move(state),
                              timing, std::move(game_port));
}

} // namespace tesk::core
