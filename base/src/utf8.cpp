// Checking and repairing UTF-8, one step through the bytes at a time.
#include "tesk/base/utf8.hpp"

namespace tesk {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD"; // U+FFFD

// One step through the bytes: a well-formed sequence, or the maximal subpart to replace.
struct Sequence {
  std::size_t length; // bytes, at least 1
  bool valid;
};

// The allowed range of the byte after a lead byte; later bytes are always 0x80..0xBF.
struct Lead {
  std::size_t length; // bytes of the whole sequence, 0 if the byte cannot start one
  unsigned char second_min;
  unsigned char second_max;
};

constexpr Lead lead_of(unsigned char byte) noexcept {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0}; // continuation byte or overlong two-byte lead
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF}; // no overlong forms
  if (byte == 0xED) return {3, 0x80, 0x9F}; // no surrogates
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF}; // no overlong forms
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F}; // nothing above U+10FFFF
  return {0, 0, 0};
}

Sequence next_sequence(std::string_view bytes, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const Lead lead = lead_of(byte(at));
  if (lead.length <= 1) return {1, lead.length == 1};
  const std::size_t end = bytes.size();
  if (at + 1 >= end || byte(at + 1) < lead.second_min || byte(at + 1) > lead.second_max) {
    return {1, false};
  }
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (at + i >= end || byte(at + i) < 0x80 || byte(at + i) > 0xBF) return {i, false};
  }
  return {lead.length, true};
}

} // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Sequence sequence = next_sequence(bytes, at);
    if (!sequence.valid) break;
    at += sequence.length;
  }
  return at;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::size_t at = valid_utf8_prefix(bytes);
  std::string text;
  text.reserve(bytes.size() + REPLACEMENT_CHARACTER.size());
  text.append(bytes.substr(0, at));
  while (at < bytes.size()) {
    const Sequence sequence = next_sequence(bytes, at);
    if (sequence.valid) {
      text.append(bytes.substr(at, sequence.length));
    } else {
      text.append(REPLACEMENT_CHARACTER);
    }
    at += sequence.length;
  }
  return text;
}

} // namespace tesk
