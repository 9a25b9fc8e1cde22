// Command-line arguments on Windows: the C runtime's argv is in the ANSI code page and loses
// every character outside it, so the wide command line is split and converted instead.
#include "arguments_windows.hpp"

#include "tesk/base/wide_text_windows.hpp"

#include <windows.h>

#include <shellapi.h>

namespace tesk::platform {

std::vector<Argument> split_command_line(const wchar_t* command_line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(command_line, &count);
  std::vector<Argument> arguments;
  if (words == nullptr) return arguments; // fails only when out of memory
  for (int i = 1; i < count; ++i)
    arguments.push_back(wide_to_utf8(words[i]));
  LocalFree(words);
  return arguments;
}

std::vector<Argument> command_line_arguments(int /*argc*/, char** /*argv*/) {
  return split_command_line(GetCommandLineW());
}

} // namespace tesk::platform
