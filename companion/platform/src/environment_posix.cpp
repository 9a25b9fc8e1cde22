// Environment variables on POSIX systems: getenv, checked for UTF-8.
#include "tesk/platform/environment.hpp"

#include "tesk/base/utf8.hpp"

#include <cstdlib>

namespace tesk::platform {

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

} // namespace tesk::platform
