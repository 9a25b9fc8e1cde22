// Windows' wide strings (wchar_t, UTF-16) as UTF-8.
#pragma once

#include "utf16.hpp"

#include <string>
#include <string_view>

namespace tesk::platform {

// The units are copied one by one because wchar_t and char16_t are distinct types even at equal
// size; a lone surrogate passes through the copy and makes the result nullopt.
inline std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16");
  std::u16string units(wide.size(), u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    units[i] = static_cast<char16_t>(wide[i]);
  return utf16_to_utf8(units);
}

} // namespace tesk::platform
