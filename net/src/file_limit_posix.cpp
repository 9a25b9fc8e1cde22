// raise_open_file_limit() on POSIX systems, through setrlimit.
//
// Implemented features:
//  [X] the soft limit on open files (RLIMIT_NOFILE) raised to the hard limit
//  [X] the limit in force read back (0 when it is unlimited or cannot be read)
// Missing features:
//  [ ] raising the hard limit itself: that needs privileges the program does not ask for
//  [ ] macOS's OPEN_MAX cap on a soft limit of RLIM_INFINITY: setrlimit fails there and the
//      error is returned

#include "tesk/net/file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace tesk::net {

Result<std::uint64_t> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return fail(std::error_code(errno, std::system_category()), "reading the open-file limit");
  }
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return fail(std::error_code(errno, std::system_category()), "raising the open-file limit");
    }
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

} // namespace tesk::net
