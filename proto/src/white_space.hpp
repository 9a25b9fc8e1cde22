// Trimming of Unicode White_Space (not only ASCII blanks) from UTF-8 text.
#pragma once

#include <string_view>

namespace tesk::proto {

// `text` without the White_Space characters at either end: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::string_view trim_white_space(std::string_view text) noexcept;

} // namespace tesk::proto
