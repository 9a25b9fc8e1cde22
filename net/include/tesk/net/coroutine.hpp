// What the relay's and the service's coroutines share: the completion token that hands an
// operation's error back with its result instead of throwing, and a timer on a fixed schedule.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace tesk::net {

// `co_await operation(..., as_result)` gives a tuple whose first element is the error code.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

// Ticks due at start + k × period (k = 0, 1, 2, …), start being the moment it is made: a tick
// that comes late makes the next one due at once; none is skipped, none drifts.
class FixedSchedule {
public:
  FixedSchedule(const asio::any_io_executor& executor, std::chrono::steady_clock::duration period);

  // Waits until the next tick is due (the first at once). False when the wait was cancelled.
  asio::awaitable<bool> next();

private:
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration period_;
  std::int64_t tick_ = 0;
};

} // namespace tesk::net
