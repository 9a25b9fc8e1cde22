// raise_open_file_limit() on POSIX systems, through setrlimit.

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
