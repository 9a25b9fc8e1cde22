// Which consoles have searched for games, and which have started to join, per console address:
// written by the relay's thread and the discovery listener, read by the diagnosis task.
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/router/relay_types.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tesk::core {

// Consoles tracked at most; a console beyond them is counted in `untracked` only.
inline constexpr std::size_t SEARCH_COUNTER_CAPACITY = 256;

// One console address and what it has done.
struct ConsoleActivity {
  asio::ip::address console;
  std::uint64_t searches = 0;     // search steps seen
  Clock::time_point first_search; // meaningful when searches > 0
  Clock::time_point last_search;  // meaningful when searches > 0
  bool joined = false;            // a join step was seen
  bool operator==(const ConsoleActivity&) const = default;
};

class SearchCounter {
public:
  explicit SearchCounter(std::function<Clock::time_point()> now = [] { return Clock::now(); });

  // Notes one step of `console` at now(). Safe from any thread; holds the counter's own lock for
  // a scan of the tracked consoles and allocates nothing.
  void note(const asio::ip::address& console, router::ConsoleStep step);

  // The tracked consoles, in the order they were first seen.
  [[nodiscard]] std::vector<ConsoleActivity> consoles() const;

  // Steps of consoles that came when SEARCH_COUNTER_CAPACITY were tracked already.
  [[nodiscard]] std::uint64_t untracked() const;

  // Counts datagrams the relay dropped because their sender is not on the local network; only a
  // count is kept, never who sent them.
  void note_foreign(std::uint64_t datagrams);
  [[nodiscard]] std::uint64_t foreign() const;

private:
  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::vector<ConsoleActivity> consoles_; // reserved once, never grows beyond the capacity
  std::uint64_t untracked_ = 0;
  std::uint64_t foreign_ = 0;
};

} // namespace tesk::core
