#include "white_space.hpp"

#include <array>
#include <cstddef>

namespace tesk::proto {
namespace {

constexpr std::string_view ASCII_WHITE_SPACE = "\t\n\v\f\r ";

// UTF-8 forms of the White_Space characters above U+007F.
constexpr std::array<std::string_view, 19> WIDE_WHITE_SPACE = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Bytes of the White_Space character that `text` begins with, 0 if it begins with none.
std::size_t leading(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text.front()) < 0x80) {
    return ASCII_WHITE_SPACE.find(text.front()) != std::string_view::npos ? 1 : 0;
  }
  for (const std::string_view space : WIDE_WHITE_SPACE) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Bytes of the White_Space character that `text` ends with, 0 if it ends with none.
std::size_t trailing(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return ASCII_WHITE_SPACE.find(text.back()) != std::string_view::npos ? 1 : 0;
  }
  for (const std::string_view space : WIDE_WHITE_SPACE) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

} // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  for (std::size_t n = leading(text); n != 0; n = leading(text))
    text.remove_prefix(n);
  for (std::size_t n = trailing(text); n != 0; n = trailing(text))
    text.remove_suffix(n);
  return text;
}

} // namespace tesk::proto
