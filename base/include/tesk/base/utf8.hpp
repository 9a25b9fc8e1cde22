// Well-formed UTF-8 for outside text (arguments, environment values, text off the wire):
// checking it, and repairing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

// Length in bytes of the longest prefix of `bytes` that is well-formed UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

// True when all of `bytes` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_utf8_prefix(bytes) == bytes.size();
}

// `bytes` as well-formed UTF-8: each maximal subpart of an ill-formed sequence (the longest
// start of a valid sequence, or a single byte that starts none) becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

} // namespace tesk
