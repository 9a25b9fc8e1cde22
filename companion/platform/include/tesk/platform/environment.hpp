// Reading environment variables as UTF-8 text.
//
// One implementation per platform, chosen by the build:
//   environment_windows.cpp  _wgetenv, converted from UTF-16
//   environment_posix.cpp    getenv, checked for well-formed UTF-8
#pragma once

#include <optional>
#include <string>

namespace tesk::platform {

// The variable's value (an empty value too); nullopt when it is unset or its value is not
// valid Unicode. `name` is plain ASCII, such as "TESK_SERVER".
std::optional<std::string> environment_text(const char* name);

} // namespace tesk::platform
