// Command-line arguments on POSIX systems: argv as it is, checked for UTF-8.
#include "tesk/platform/arguments.hpp"

#include "tesk/base/utf8.hpp"

namespace tesk::platform {

std::vector<Argument> command_line_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string text(argv[i]);
    if (is_valid_utf8(text))
      arguments.emplace_back(std::move(text));
    else
      arguments.emplace_back(std::nullopt);
  }
  return arguments;
}

} // namespace tesk::platform
