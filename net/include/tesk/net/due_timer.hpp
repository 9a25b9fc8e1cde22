// A timer parked until something falls due, as Asio's chat server parks its writer's timer at
// time_point::max() and wakes it with cancel(): the loops that act on the next due time of a pure
// table (re-sends, offers gathered, answers completed) sleep on one.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <optional>

namespace tesk::net {

class DueTimer {
public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit DueTimer(asio::any_io_executor executor) : timer_(std::move(executor)) {}

  // Sleeps until `due` as read on the caller's clock, whose time is `now` (parked for ever when
  // nothing is due), or until wake(). False when the timer failed: the loop should end.
  asio::awaitable<bool> sleep(std::optional<time_point> due, time_point now);

  // Ends the sleep under way: something may fall due sooner now.
  void wake() { timer_.cancel(); }

private:
  asio::steady_timer timer_;
};

} // namespace tesk::net
