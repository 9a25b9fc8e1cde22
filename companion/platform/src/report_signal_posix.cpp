// The report signal on POSIX systems: SIGUSR1, as `kill -USR1` sends it.
#include "tesk/platform/report_signal.hpp"

#include <csignal>

namespace tesk::platform {

std::optional<int> report_signal() {
  return SIGUSR1;
}

} // namespace tesk::platform
