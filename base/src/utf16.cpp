// UTF-8 to UTF-16 and back, for the Windows API.
#include "tesk/base/utf16.hpp"

#include "tesk/base/utf8.hpp"

#include <cstddef>

namespace tesk {
namespace {

// Converts between UTF-16 and UTF-8 one code point at a time. utf16_to_utf8 joins surrogate pairs,
// has append_utf8 write the bytes, and gives up at the first unpaired surrogate. utf8_to_utf16 has
// no failure result, because utf8_step already yields U+FFFD for ill-formed bytes.
constexpr char32_t HIGH_SURROGATE_FIRST = 0xD800; // code unit
constexpr char32_t LOW_SURROGATE_FIRST = 0xDC00;  // code unit
constexpr char32_t LOW_SURROGATE_LAST = 0xDFFF;   // code unit
constexpr char32_t FIRST_SUPPLEMENTARY = 0x10000; // code point

bool is_high_surrogate(char32_t unit) {
  return unit >= HIGH_SURROGATE_FIRST && unit < LOW_SURROGATE_FIRST;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= LOW_SURROGATE_FIRST && unit <= LOW_SURROGATE_LAST;
}

// Writes one to four bytes, six bits in each continuation byte: U+20AC becomes E2 82 AC.
// Surrogates are not checked here, so the caller must have ruled them out.
void append_utf8(std::string& out, char32_t point) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | (point >> 6));
    byte(0x80 | (point & 0x3F));
  } else if (point < FIRST_SUPPLEMENTARY) {
    byte(0xE0 | (point >> 12));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | (point >> 18));
    byte(0x80 | ((point >> 12) & 0x3F));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  }
}

} // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    if (is_low_surrogate(point)) return std::nullopt;
    if (is_high_surrogate(point)) {
      // The end is tested first, so the next unit is read only when there is one.
      if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
      const char32_t low = text[++i];
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
      // U+1F600.
      point = FIRST_SUPPLEMENTARY + ((point - HIGH_SURROGATE_FIRST) << 10) +
              (low - LOW_SURROGATE_FIRST);
    }
    append_utf8(out, point);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at); // U+FFFD when ill-formed
    const char32_t point = step.code_point;
    if (point < FIRST_SUPPLEMENTARY) {
      out.push_back(static_cast<char16_t>(point));
    } else {
      // The reverse split: U+1F600 has offset 0xF600, whose upper ten bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      const char32_t offset = point - FIRST_SUPPLEMENTARY;
      out.push_back(static_cast<char16_t>(HIGH_SURROGATE_FIRST + (offset >> 10)));
      out.push_back(static_cast<char16_t>(LOW_SURROGATE_FIRST + (offset & 0x3FF)));
    }
    at += step.length;
  }
  return out;
}

} // namespace tesk
