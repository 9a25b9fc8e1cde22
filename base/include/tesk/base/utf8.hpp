// Well-formed UTF-8 for outside text (arguments, environment values, text off the wire):
// checking it, and repairing it, one step through the bytes at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD"; // U+FFFD

// One step through UTF-8 bytes: the well-formed sequence that starts at a byte, or else the
// maximal subpart of an ill-formed one (the longest start of a valid sequence, or the single byte
// when it starts none), which is what one U+FFFD replaces.
struct Utf8Step {
  std::size_t length = 1;       // bytes, at least 1
  bool valid = false;           // a whole well-formed sequence
  char32_t code_point = 0xFFFD; // its code point; U+FFFD when it is ill-formed
};

// The step at `bytes[at]`; `at` must be below `bytes.size()`. No overlong forms, no surrogates,
// nothing above U+10FFFF. Every reader of UTF-8 in the project steps with this one function.
Utf8Step utf8_step(std::string_view bytes, std::size_t at) noexcept;

// Length in bytes of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

// True when all of `bytes` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_utf8_prefix(bytes) == bytes.size();
}

// `bytes` as well-formed UTF-8: each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

} // namespace tesk
