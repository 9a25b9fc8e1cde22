// The idle reaper's clock: a pass at once, then one every period, until a pass says the
// relay is stopped or gone. It does not keep the relay alive.
#pragma once

#include "tesk/router/relay_types.hpp"

#include <asio/awaitable.hpp>

#include <functional>

namespace tesk::router {

// Calls `pass` at once and then every `period` (FixedSchedule) until it returns false.
asio::awaitable<void> reap_periodically(std::function<bool()> pass, Clock::duration period);

} // namespace tesk::router
