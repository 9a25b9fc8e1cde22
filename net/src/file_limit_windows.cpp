// raise_open_file_limit() and open_file_limit() on Windows: sockets are kernel handles with no
// per-process limit to raise.
//
// Implemented features:
//  [X] no limit reported (0), so the relay's session cap is its default
// Missing features:
//  [ ] the C runtime's own stdio limit (_setmaxstdio): the relay opens no files through it

#include "tesk/net/file_limit.hpp"

namespace tesk::net {

Result<std::uint64_t> raise_open_file_limit() {
  return 0;
}

std::uint64_t open_file_limit() {
  return 0;
}

} // namespace tesk::net
