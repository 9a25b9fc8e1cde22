// Hex text to bytes and back, for writing test vectors as they appear in captures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::proto {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const auto byte : bytes) {
    out += "0123456789abcdef"[byte >> 4U];
    out += "0123456789abcdef"[byte & 0x0FU];
  }
  return out;
}

} // namespace tesk::proto
