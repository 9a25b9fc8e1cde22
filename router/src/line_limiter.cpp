// Log lines that would repeat per datagram, held back to one per period with a count.
#include "tesk/router/line_limiter.hpp"

#include <fmt/format.h>

namespace tesk::router {

std::optional<std::size_t> LineLimiter::occur(Clock::time_point now) {
  ++held_;
  if (written_ && now - last_line_ < PERIOD) return std::nullopt;
  const auto covered = held_;
  held_ = 0;
  last_line_ = now;
  written_ = true;
  return covered;
}

std::string with_held_back(std::string line, std::size_t covered) {
  if (covered <= 1) return line;
  return fmt::format("{} ({} more in the last {} s)", line, covered - 1,
                     std::chrono::duration_cast<std::chrono::seconds>(LineLimiter::PERIOD).count());
}

} // namespace tesk::router
