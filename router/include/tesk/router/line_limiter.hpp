// Holds back a log line that would repeat per datagram: the first occurrence is written,
// later ones are counted, and the next occurrence a period after the last line written
// writes one line that says how many were held back.
#pragma once

#include "tesk/router/relay_types.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tesk::router {

class LineLimiter {
public:
  static constexpr auto PERIOD = std::chrono::seconds(10);

  // Counts one occurrence at `now`. When a line is due (the first occurrence, or the first
  // at least PERIOD after the last line), returns how many occurrences it covers, this one
  // included; nothing otherwise. Not locked: its owner guards it.
  std::optional<std::size_t> occur(Clock::time_point now);

private:
  std::size_t held_ = 0; // occurrences since the last line, not yet written
  Clock::time_point last_line_{};
  bool written_ = false;
};

// `line`, and when `covered` is more than one, " (N more in the last 10 s)" after it.
std::string with_held_back(std::string line, std::size_t covered);

} // namespace tesk::router
