// The program's command-line arguments as UTF-8 text.
//
// One implementation per platform, chosen by the build:
//   arguments_windows.cpp  the wide command line (GetCommandLineW, CommandLineToArgvW), so
//                          text outside the ANSI code page survives; argc/argv are not used
//   arguments_posix.cpp    argv as it is, checked for well-formed UTF-8
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tesk::platform {

// One argument: its UTF-8 text, or nullopt when it is not valid Unicode.
using Argument = std::optional<std::string>;

// The arguments after the program's own name, in order.
std::vector<Argument> command_line_arguments(int argc, char** argv);

} // namespace tesk::platform
