// The beacon: puts the relay on the listen address, reports the bind in the shared state
// and publishes the number of relayed consoles.
#pragma once

#include "tesk/core/service_state.hpp"
#include "tesk/router/router.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <memory>

namespace tesk::core {

inline constexpr std::chrono::seconds COUNT_PERIOD{2}; // console count published this often

struct BeaconTiming {
  std::chrono::steady_clock::duration count_period = COUNT_PERIOD;
  router::Timing relay; // the relay's idle timeout and reap period
};

// Binds, reports, starts the count publisher and runs the relay until the runtime drops it.
// A failed bind is reported in `state` and ends the task.
asio::awaitable<void> run_beacon(asio::ip::udp::endpoint listen, asio::ip::udp::endpoint upstream,
                                 std::shared_ptr<SharedState> state, BeaconTiming timing = {});

// Every `period`, first at once: copies the relay's session count into `consoles`.
asio::awaitable<void> publish_console_count(std::shared_ptr<router::Router> router,
                                            std::shared_ptr<SharedState> state,
                                            std::chrono::steady_clock::duration period);

} // namespace tesk::core
