// Little-endian reading and writing for the NetherNet discovery layouts: fixed-width numbers,
// LEB128 varints and zigzag. A reader never reads past its bytes; a short read is nullopt.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tesk::proto {

class ByteReader {
public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  template <std::unsigned_integral T> std::optional<T> little_endian() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<T>(value | static_cast<T>(T{bytes_[at_ + i]} << (8U * i)));
    at_ += sizeof(T);
    return value;
  }

  // LEB128, at most 5 bytes; a fifth byte with more than 4 bits or a sixth byte is an error.
  std::optional<std::uint32_t> varuint32() {
    std::uint32_t value = 0;
    for (unsigned shift = 0; shift < 35; shift += 7) {
      const auto byte = little_endian<std::uint8_t>();
      if (!byte) return std::nullopt;
      if (shift == 28 && *byte > 0x0F) return std::nullopt;
      value |= std::uint32_t{*byte & 0x7FU} << shift;
      if ((*byte & 0x80U) == 0) return value;
    }
    return std::nullopt;
  }

  std::optional<std::int32_t> zigzag32() {
    const auto raw = varuint32();
    if (!raw) return std::nullopt;
    return static_cast<std::int32_t>((*raw >> 1U) ^ (0U - (*raw & 1U)));
  }

  std::optional<std::string> text(std::size_t size) {
    if (remaining() < size) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return out;
  }

  // Everything not read yet.
  std::span<const std::uint8_t> rest() {
    const auto out = bytes_.subspan(at_);
    at_ = bytes_.size();
    return out;
  }

  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - at_; }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

template <std::unsigned_integral T>
void put_little_endian(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8U * i)));
}

inline void put_varuint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80U));
    value >>= 7U;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void put_zigzag32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  put_varuint32(out, (bits << 1U) ^ (0U - (bits >> 31U)));
}

inline void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace tesk::proto
