// The distribution's name from an os-release file; plain text work, on every platform.
#include "tesk/platform/system_name.hpp"

namespace tesk::platform {
namespace {

constexpr std::string_view PRETTY_NAME = "PRETTY_NAME=";

// os-release values may be quoted with " or ' (shell syntax); backslash escapes are kept as they
// are, which is enough for a name shown to a person.
std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

} // namespace

std::optional<std::string> os_release_pretty_name(std::string_view os_release) {
  std::optional<std::string> found;
  while (!os_release.empty()) {
    const auto end = os_release.find('\n');
    auto line = os_release.substr(0, end);
    os_release = end == std::string_view::npos ? std::string_view() : os_release.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(PRETTY_NAME)) found = unquoted(line.substr(PRETTY_NAME.size()));
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

} // namespace tesk::platform
