// What the relay loop, the reaper and every return task share besides the session table:
// the clock, the log, the batches the return tasks borrow, the stop flag and counters.
#pragma once

#include "datagram_batch.hpp"
#include "tesk/router/relay_types.hpp"

#include <spdlog/logger.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tesk::router {

struct RelayShared {
  RelayShared(std::function<Clock::time_point()> clock, std::shared_ptr<spdlog::logger> logger)
      : now(std::move(clock)), log(std::move(logger)) {}

  const std::function<Clock::time_point()> now;
  // Tests only (RelayTestSeams::console_send_fault); empty in the program.
  std::function<std::error_code(const udp::endpoint&)> console_send_fault;
  const std::shared_ptr<spdlog::logger> log;
  BatchPool batches; // what the return tasks read bursts into

  // Set once by Router::stop: the loop and every return task end at their next wake-up,
  // and no session opens any more.
  std::atomic<bool> stopping{false};
  // Return tasks started and not yet ended, reaped sessions' included.
  std::atomic<std::size_t> return_tasks{0};
  // Datagrams longer than DATAGRAM_BUFFER dropped, both directions together.
  std::atomic<std::uint64_t> oversize_drops{0};
  // Datagrams relayed to the server and back to consoles, since the relay started.
  std::atomic<std::uint64_t> forwarded{0};
  std::atomic<std::uint64_t> returned{0};
  // Server datagrams dropped because the send to the console failed.
  std::atomic<std::uint64_t> console_send_drops{0};
};

} // namespace tesk::router
