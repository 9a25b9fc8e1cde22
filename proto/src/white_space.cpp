// Unicode White_Space, for trimming the status string's fields.
#include "white_space.hpp"

#include <cstddef>

namespace tesk::proto {
namespace {

// Bytes of the White_Space character that `text` begins with, 0 if it begins with none.
std::size_t leading(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
  };
  switch (byte(0)) {
  case '\t':
  case '\n':
  case '\v':
  case '\f':
  case '\r':
  case ' ':
    return 1;
  case 0xC2: // U+0085, U+00A0
    return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
  case 0xE1: // U+1680
    return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
  case 0xE2: // U+2000..U+200A, U+2028, U+2029, U+202F; U+205F
    if (byte(1) == 0x80) {
      const unsigned last = byte(2);
      return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
    }
    return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
  case 0xE3: // U+3000
    return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
  default:
    return 0;
  }
}

// Bytes of the White_Space character that `text` ends with, 0 if it ends with none.
std::size_t trailing(std::string_view text) noexcept {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (leading(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

} // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  for (std::size_t n = leading(text); n != 0; n = leading(text)) {
    text.remove_prefix(n);
  }
  for (std::size_t n = trailing(text); n != 0; n = trailing(text)) {
    text.remove_suffix(n);
  }
  return text;
}

} // namespace tesk::proto
