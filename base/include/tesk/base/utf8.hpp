// Checking outside text (arguments, environment values) for well-formed UTF-8.
#pragma once

#include <string_view>

namespace tesk {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

} // namespace tesk
