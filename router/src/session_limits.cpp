// The default cap on sessions, from the open-file limit.
#include "tesk/net/file_limit.hpp"
#include "tesk/router/relay_types.hpp"

#include <algorithm>
#include <cstdint>

namespace tesk::router {

using net::open_file_limit;

std::size_t default_session_total() {
  constexpr std::uint64_t MOST = 1024;   // sessions
  constexpr std::uint64_t RESERVE = 128; // descriptors left for the rest of the program
  const std::uint64_t files = open_file_limit();
  if (files == 0) return MOST; // no limit on descriptors
  const std::uint64_t room = files > 2 * RESERVE ? files - RESERVE : files / 2;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, 1, MOST));
}

} // namespace tesk::router
