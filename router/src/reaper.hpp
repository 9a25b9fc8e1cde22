// The idle reaper's clock: a pass at once, then one every period, until the relay is
// stopped or gone. It does not keep the relay alive.
#pragma once

#include "tesk/router/router.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tesk::router {

asio::awaitable<void> reap_periodically(std::weak_ptr<Router> relay, Clock::duration period);

} // namespace tesk::router
