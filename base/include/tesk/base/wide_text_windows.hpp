// Windows' wide strings (wchar_t, UTF-16) to and from UTF-8: the one conversion every Windows
// source uses (arguments, environment, console, WinHTTP, adapter names).
#pragma once

#include "tesk/base/utf16.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tesk {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16");

// The UTF-8 form of `wide`; nullopt when it is not valid UTF-16.
inline std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
  std::u16string units(wide.size(), u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    units[i] = static_cast<char16_t>(wide[i]);
  return utf16_to_utf8(units);
}

// The wide form of `text`; each ill-formed UTF-8 sequence becomes one U+FFFD.
inline std::wstring utf8_to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  std::wstring wide(units.size(), L'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    wide[i] = static_cast<wchar_t>(units[i]);
  return wide;
}

} // namespace tesk
