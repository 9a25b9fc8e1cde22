// UTF-8 checking and repair for text that arrives off the wire.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk::proto {

// Length in bytes of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

inline bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_utf8_prefix(bytes) == bytes.size();
}

// `bytes` as well-formed UTF-8: each maximal subpart of an ill-formed sequence (the longest
// start of a valid sequence, or a single byte that starts none) becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

} // namespace tesk::proto
