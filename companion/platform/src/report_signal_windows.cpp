// The report signal on Windows: none; the window's "Copy report" gives the report there.
#include "tesk/platform/report_signal.hpp"

namespace tesk::platform {

std::optional<int> report_signal() {
  return std::nullopt;
}

} // namespace tesk::platform
