// raise_open_file_limit() and open_file_limit() on Windows: sockets are kernel handles with no
// per-process limit to raise.

#include "tesk/router/file_limit.hpp"

namespace tesk::router {

Result<std::uint64_t> raise_open_file_limit() {
  return 0;
}

std::uint64_t open_file_limit() {
  return 0;
}

} // namespace tesk::router
