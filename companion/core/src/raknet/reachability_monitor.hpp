// The reachability monitor: probes the server on a fixed schedule and publishes each
// result into the shared state.
#pragma once

#include "raknet/game_port_relay.hpp"
#include "server/server_endpoint.hpp"
#include "server/server_name_follower.hpp"
#include "tesk/base/error.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/proto/offline.hpp"
#include "tesk/router/probe.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <memory>

namespace tesk::core {

// Writes one probe's outcome into `state` (the caller holds the lock). The latency is
// taken from `started` to now, so it includes the wait for the lock.
void record_probe(ServiceState& state, const Result<proto::Pong>& outcome,
                  Clock::time_point started);

// One probe's round as the monitor writes it (the caller holds the lock): record_probe, then the
// player's words for its failure once per change and a status the server now hides
// (plain_words.hpp), then the transport (note_probe). `server` is the address probed, `timeout`
// the probe's wait.
void record_probe_round(ServiceState& state, const router::ProbeResult& outcome,
                        Clock::time_point started, const asio::ip::udp::endpoint& server,
                        Clock::duration timeout);

// Runs until the runtime drops it; the first probe starts at once, each one at the server's
// current address. After each successful probe, once the state is written, `game_port` (when
// given) is told the pong's game port; it follows on the relay's executor, and the monitor never
// waits for it. After every probe `follower` (when given) is told whether it answered, and may
// start a lookup of the server's name that the monitor does not wait for either. A failed
// probe's whole error chain goes to the log at debug.
asio::awaitable<void> monitor_reachability(std::shared_ptr<const ServerEndpoint> server,
                                           std::shared_ptr<SharedState> state,
                                           MonitorTiming timing = {},
                                           std::shared_ptr<GamePortRelay> game_port = nullptr,
                                           std::shared_ptr<ServerNameFollower> follower = nullptr);

// The same for a server that never moves.
asio::awaitable<void> monitor_reachability(asio::ip::udp::endpoint server,
                                           std::shared_ptr<SharedState> state,
                                           MonitorTiming timing = {},
                                           std::shared_ptr<GamePortRelay> game_port = nullptr);

} // namespace tesk::core
