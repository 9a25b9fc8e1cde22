// Each relayed console costs one socket: raise the process's open-file limit to what
// the system allows.
#pragma once

#include "tesk/base/error.hpp"

#include <cstdint>

namespace tesk::net {

// Raises the soft limit on open files to the hard limit where the platform has one, and
// returns the limit now in force (0 where there is no such limit).
Result<std::uint64_t> raise_open_file_limit();

// The limit on open files in force now, without changing it (0 where there is none or it
// cannot be read).
std::uint64_t open_file_limit();

} // namespace tesk::net
