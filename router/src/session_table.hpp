// The relay's session table, shared by the relay loop, the reaper and every return task.
#pragma once

#include "datagram_batch.hpp"
#include "tesk/router/local_network.hpp"
#include "tesk/router/router.hpp"

#include <spdlog/logger.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tesk::router {

struct EndpointHash {
  std::size_t operator()(const udp::endpoint& endpoint) const noexcept;
};

// One relayed console: its upstream socket, connected to the server, and the time of
// its last datagram in either direction.
struct Session {
  std::shared_ptr<udp::socket> socket;
  Clock::time_point last_active;
};

// A session the reaper removed while its return task still waits on the socket. The
// task is ended once it has relayed nothing for a further idle timeout.
struct Retired {
  udp::endpoint console;
  std::weak_ptr<udp::socket> socket;
  Clock::time_point last_active;
};

struct SessionTable {
  SessionTable(std::function<Clock::time_point()> clock, std::shared_ptr<spdlog::logger> logger)
      : now(std::move(clock)), log(std::move(logger)) {}

  // Everything below `mutex` is guarded by it. It is held only for table operations and
  // for the bind and connect of a new upstream socket, never across a send, a receive or
  // a wait: all of those finish without blocking, so a plain mutex serves.
  std::mutex mutex;
  std::unordered_map<udp::endpoint, Session, EndpointHash> sessions;
  std::unordered_map<const udp::socket*, Retired> retired;
  std::vector<Subnet> own_subnets; // this PC's networks, for the sender filter

  const std::function<Clock::time_point()> now;
  const std::shared_ptr<spdlog::logger> log;
  BatchPool batches; // what the return tasks read bursts into

  // Set once by Router::stop: the loop and every return task end at their next wake-up.
  std::atomic<bool> stopping{false};
  // Return tasks started and not yet ended, reaped sessions' included.
  std::atomic<std::size_t> return_tasks{0};

  // After the return task of `own` relayed a server datagram, received at `time`, to
  // `console`: refreshes the console's entry, and the task's own record if its session
  // was reaped.
  void touch_after_reply(const udp::endpoint& console, const udp::socket* own,
                         Clock::time_point time);

  // The return task's clean-up: removes the console's entry only if it is the task's own
  // session (a newer session of the same console stays), and any record of it as reaped.
  void remove_own(const udp::endpoint& console, const udp::socket* own);
};

} // namespace tesk::router
