// What a Router holds.
#pragma once

#include "session_table.hpp"
#include "tesk/router/router.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tesk::router {

struct Router::Impl {
  asio::any_io_executor executor;
  udp::endpoint upstream;
  std::shared_ptr<udp::socket> socket; // console-facing, bound to the listen address
  std::shared_ptr<SessionTable> table;
  Clock::duration idle_timeout;
  Clock::duration reap_period;
  std::atomic<std::uint64_t> foreign_drops{0};
  std::atomic<unsigned> running_loops{0}; // Router::run calls that have not returned
};

} // namespace tesk::router
