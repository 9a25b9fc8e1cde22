// Turning the UTF-16 text that Windows hands out into the UTF-8 used everywhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesk::platform {

// The UTF-8 form of `text`; nullopt when it is not valid UTF-16 (a surrogate without its pair).
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

} // namespace tesk::platform
