// UTF-16, the text of Windows' wide strings, to and from the UTF-8 used everywhere else.
// Portable, so that it is tested on every platform; wide_text_windows.hpp applies it to wchar_t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesk {

// The UTF-8 form of `text`; nullopt when it is not valid UTF-16 (a surrogate without its pair).
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// The UTF-16 form of `text`; each ill-formed UTF-8 sequence (each maximal subpart, as
// replace_invalid_utf8 reads it) becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

} // namespace tesk
