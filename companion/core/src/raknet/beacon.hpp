// The beacon: puts the relay on the listen address, reports the bind in the shared state
// and publishes the number of relayed consoles.
#pragma once

#include "raknet/game_port_relay.hpp"
#include "server/server_endpoint.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/router/router.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tesk::core {

// Sessions of relays the beacon does not know of, each read from the relay thread (must be safe
// from there).
using ConsoleCounts = std::vector<std::function<std::uint64_t()>>;

// Binds, reports, starts the count publisher and runs the relay, which tells `hooks` what it
// sees, until the runtime drops it, relaying to the server's current address and following it when
// it moves. A failed bind is reported in `state` and ends the task; the count publisher then still
// counts the sessions of `game_port` when there is one. A move to an address that points back at
// the relay is refused: the Activity list gets the reason.
asio::awaitable<void> run_beacon(asio::ip::udp::endpoint listen,
                                 std::shared_ptr<ServerEndpoint> server,
                                 std::shared_ptr<SharedState> state, BeaconTiming timing = {},
                                 router::RelayHooks hooks = {},
                                 std::shared_ptr<GamePortRelay> game_port = nullptr,
                                 ConsoleCounts more_counts = {});

// Every `period`, first at once: writes into `consoles` the sessions of every relay the service
// runs: the beacon's (`beacon`), the followed game port's (each may be absent) and those that
// `more_counts` give (the service's other relays).
asio::awaitable<void>
publish_console_count_of_all_relays(std::shared_ptr<router::Router> beacon,
                                    std::shared_ptr<SharedState> state, Clock::duration period,
                                    std::shared_ptr<GamePortRelay> game_port = nullptr,
                                    ConsoleCounts more_counts = {});

} // namespace tesk::core
