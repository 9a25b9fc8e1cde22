// The signal that asks a running `tesk-headless` for the report a player copies.
//
// One implementation per platform, chosen by the build:
//   report_signal_posix.cpp    SIGUSR1
//   report_signal_windows.cpp  none: Windows has no such signal
#pragma once

#include <optional>

namespace tesk::platform {

// The signal's number, for a signal set; nullopt where the system has none to spare.
std::optional<int> report_signal();

} // namespace tesk::platform
