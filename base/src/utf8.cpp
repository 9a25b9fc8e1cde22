// Checking and repairing UTF-8, one step through the bytes at a time.
#include "tesk/base/utf8.hpp"

namespace tesk {
namespace {

// The allowed range of the byte after a lead byte; later bytes are always 0x80..0xBF.
struct Lead {
  std::size_t length; // bytes of the whole sequence, 0 if the byte cannot start one
  unsigned char second_min;
  unsigned char second_max;
  char32_t payload_mask; // the lead byte's bits that belong to the code point
};

constexpr Lead lead_of(unsigned char byte) noexcept {
  if (byte < 0x80) return {1, 0, 0, 0x7F};
  if (byte < 0xC2) return {0, 0, 0, 0}; // continuation byte or overlong two-byte lead
  if (byte < 0xE0) return {2, 0x80, 0xBF, 0x1F};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, 0x0F}; // no overlong forms
  if (byte == 0xED) return {3, 0x80, 0x9F, 0x0F}; // no surrogates
  if (byte < 0xF0) return {3, 0x80, 0xBF, 0x0F};
  if (byte == 0xF0) return {4, 0x90, 0xBF, 0x07}; // no overlong forms
  if (byte < 0xF4) return {4, 0x80, 0xBF, 0x07};
  if (byte == 0xF4) return {4, 0x80, 0x8F, 0x07}; // nothing above U+10FFFF
  return {0, 0, 0, 0};
}

constexpr bool is_continuation(unsigned char byte) noexcept {
  return byte >= 0x80 && byte <= 0xBF;
}

} // namespace

Utf8Step utf8_step(std::string_view bytes, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const Lead lead = lead_of(byte(at));
  if (lead.length == 1) return {.length = 1, .valid = true, .code_point = byte(at)};
  if (lead.length == 0) return {};
  const std::size_t end = bytes.size();
  if (at + 1 >= end || byte(at + 1) < lead.second_min || byte(at + 1) > lead.second_max) return {};
  char32_t code_point = byte(at) & lead.payload_mask;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (at + i >= end || !is_continuation(byte(at + i))) return {.length = i};
    code_point = (code_point << 6U) | (byte(at + i) & 0x3FU);
  }
  return {.length = lead.length, .valid = true, .code_point = code_point};
}

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Step step = utf8_step(bytes, at);
    if (!step.valid) break;
    at += step.length;
  }
  return at;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::size_t at = valid_utf8_prefix(bytes);
  std::string text;
  text.reserve(bytes.size() + REPLACEMENT_CHARACTER.size());
  text.append(bytes.substr(0, at));
  while (at < bytes.size()) {
    const Utf8Step step = utf8_step(bytes, at);
    text.append(step.valid ? bytes.substr(at, step.length) : REPLACEMENT_CHARACTER);
    at += step.length;
  }
  return text;
}

} // namespace tesk
