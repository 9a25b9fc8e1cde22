// What the relay's and the service's coroutines share: the completion token that hands an
// operation's error back with its result instead of throwing, the one way to start a task that
// nobody waits for, and a timer on a fixed schedule.
//
// Who keeps an object alive while its coroutine runs: a coroutine that may outlive its caller's
// frame (one started with `spawn`) is a static function that takes its object as its first
// parameter, `static asio::awaitable<void> run(std::shared_ptr<Self> self)`, so the frame holds
// the object from the moment the coroutine is made, before it first runs. A member coroutine
// is only awaited by a caller that already holds the object; it takes no reference of its own
// (no `shared_from_this` in a coroutine).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace tesk::net {

// `co_await operation(..., as_result)` gives a tuple whose first element is the error code.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

// Starts `task` on `executor` without waiting for it. An exception that escapes the task ends it
// with an error line that names it ("task {name} ended by an exception: {what}"), never silently.
void spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string name);

// The tick to wait for after tick `done` of a schedule due at start + k × period, at `now`: the
// next one, so that no tick drifts however late one was handled; but when more than a period has
// passed since `done` was due (the process was paused, the machine slept, the work took that
// long), the ticks after it were missed as well, and it is the first tick after `now`: a pause
// never fires the missed ticks back to back.
std::int64_t next_tick(std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::duration period, std::int64_t done,
                       std::chrono::steady_clock::time_point now);

// Ticks due at start + k × period (k = 0, 1, 2, …), start being the moment it is made, as
// next_tick() picks them.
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
