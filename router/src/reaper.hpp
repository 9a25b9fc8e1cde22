// The idle reaper's clock: a pass at once, then one every period.
#pragma once

#include "tesk/router/router.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tesk::router {

asio::awaitable<void> reap_periodically(std::shared_ptr<Router> router, Clock::duration period);

} // namespace tesk::router
