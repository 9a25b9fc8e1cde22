// Standard streams on POSIX systems: always the ones the program was started with.
#include "tesk/platform/console.hpp"

namespace tesk::platform {

StandardStreams attach_parent_console() {
  return {};
}

void show_unseen_report(const StandardStreams& /*streams*/, std::string_view /*title*/,
                        std::string_view /*report*/) {}

} // namespace tesk::platform
