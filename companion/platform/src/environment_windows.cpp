// Environment variables on Windows: the wide environment, so values outside the ANSI code page
// arrive intact.
#include "tesk/platform/environment.hpp"

#include "tesk/base/wide_text_windows.hpp"

#include <cstdlib>

namespace tesk::platform {

std::optional<std::string> environment_text(const char* name) {
  std::wstring wide_name;
  for (const char* c = name; *c != '\0'; ++c)
    wide_name.push_back(static_cast<wchar_t>(*c));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  return wide_to_utf8(value);
}

} // namespace tesk::platform
