// Splitting a wide command line the way Windows programs do (CommandLineToArgvW).
#pragma once

#include "tesk/platform/arguments.hpp"

#include <vector>

namespace tesk::platform {

// The arguments after the program's name in `command_line`, as UTF-8.
std::vector<Argument> split_command_line(const wchar_t* command_line);

} // namespace tesk::platform
