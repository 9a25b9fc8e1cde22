// Cleaning text that comes from outside (a server's name, an HTTP body) before it reaches the
// state, a log line or a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

// The one test for a control character: the C0 controls (U+0000–U+001F), DEL (U+007F) and the C1
// controls (U+0080–U+009F).
constexpr bool is_control_character(char32_t code_point) noexcept {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// True when `text`, read as UTF-8, holds a control character (the bytes of an ill-formed sequence
// are none).
bool has_control_character(std::string_view text) noexcept;

// `text` with every control character and every ill-formed UTF-8 sequence (each maximal subpart,
// as `replace_invalid_utf8` does) replaced by U+FFFD, so that the result is well-formed UTF-8 that
// cannot move a terminal's cursor, change its colours or start a new log line.
std::string clean_remote_text(std::string_view text);

} // namespace tesk
