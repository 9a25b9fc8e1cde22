// RakNet's unconnected ping and pong: encoding and decoding.
#include "tesk/proto/offline.hpp"

#include "tesk/base/utf8.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <utility>

namespace tesk::proto {
namespace {

// Offsets in an unconnected pong, in bytes.
constexpr std::size_t PONG_TIME_AT = 1;
constexpr std::size_t PONG_GUID_AT = 9;
// Each offset is the one before plus that field's width: 1 + 8 bytes of time = 9, 9 + 8 of GUID =
// 17, 17 + 16 of magic = 33.
constexpr std::size_t PONG_MAGIC_AT = 17;
constexpr std::size_t PONG_STATUS_LENGTH_AT = 33;
constexpr std::size_t PONG_STATUS_AT = 35; // also the shortest pong, in bytes
constexpr std::size_t PONG_HEADER = 33;    // bytes: id, time, GUID and magic, without a length

// Does no bounds check; the caller must know that sizeof(T) bytes lie at `at`. The bytes 0x01,
// 0x2C read as 300.
template <std::unsigned_integral T>
T read_big_endian(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(static_cast<T>(value << 8U) | bytes[at + i]);
  }
  return value;
}

// Writes exactly 8 bytes and returns the position after them, so that calls can be chained. The
// caller provides the room.
std::uint8_t* write_big_endian(std::uint64_t value, std::uint8_t* out) noexcept {
  for (int shift = 56; shift >= 0; shift -= 8) {
    *out++ = static_cast<std::uint8_t>(value >> shift);
  }
  return out;
}

std::string overrun_error(std::size_t declared, std::size_t datagram) {
  std::string message = "MOTD length ";
  message += std::to_string(declared);
  message += " overruns ";
  message += std::to_string(datagram);
  message += " byte datagram";
  return message;
}

} // namespace

// Writes through a raw pointer into a buffer sized up front, so UNCONNECTED_PING_SIZE must cover
// id, time, magic and GUID. Here the magic comes before the GUID; in a pong it comes after.
std::vector<std::uint8_t> encode_unconnected_ping(std::uint64_t time, std::uint64_t guid) {
  std::vector<std::uint8_t> ping(UNCONNECTED_PING_SIZE);
  std::uint8_t* out = ping.data();
  *out++ = UNCONNECTED_PING_ID;
  out = write_big_endian(time, out);
  out = std::ranges::copy(OFFLINE_MAGIC, out).out;
  write_big_endian(guid, out);
  return ping;
}

PongStatus pong_status(std::span<const std::uint8_t> datagram) {
  // The size test must stay first: it guards the index and the subspan after it.
  if (datagram.size() < PONG_HEADER || datagram[0] != UNCONNECTED_PONG_ID ||
      !std::ranges::equal(datagram.subspan(PONG_MAGIC_AT, OFFLINE_MAGIC.size()), OFFLINE_MAGIC)) {
    return PongStatus::not_a_pong;
  }
  // 33 or 34 bytes have no room for the 2-byte length. `present` says only that a non-zero length
  // is declared; decoding may still fail.
  if (datagram.size() < PONG_STATUS_AT) return PongStatus::bare;
  const auto length = read_big_endian<std::uint16_t>(datagram, PONG_STATUS_LENGTH_AT);
  return length == 0 ? PongStatus::bare : PongStatus::present;
}

PongDecoding decode_unconnected_pong(std::span<const std::uint8_t> datagram) {
  // Stricter than pong_status: a pong of 33 or 34 bytes is bare there but NotAPong here.
  if (datagram.size() < PONG_STATUS_AT) return NotAPong{};
  if (datagram[0] != UNCONNECTED_PONG_ID) return NotAPong{};
  if (!std::ranges::equal(datagram.subspan(PONG_MAGIC_AT, OFFLINE_MAGIC.size()), OFFLINE_MAGIC)) {
    return NotAPong{};
  }
  const auto time = read_big_endian<std::uint64_t>(datagram, PONG_TIME_AT);
  const auto server_guid = read_big_endian<std::uint64_t>(datagram, PONG_GUID_AT);
  const std::size_t length = read_big_endian<std::uint16_t>(datagram, PONG_STATUS_LENGTH_AT);
  // A 40-byte datagram that declares 6 bytes fails, as 35 + 6 = 41. Bytes past the declared length
  // are ignored. A length of 0 passes here, but then fails in Motd::parse for having too few
  // fields.
  if (PONG_STATUS_AT + length > datagram.size()) {
    return PongError{overrun_error(length, datagram.size())};
  }

  const std::span<const std::uint8_t> status = datagram.subspan(PONG_STATUS_AT, length);
  const std::string_view bytes(reinterpret_cast<const char*>(status.data()), status.size());
  // Well-formed text, the usual case, is parsed in place without a repaired copy.
  auto motd = is_valid_utf8(bytes) ? Motd::parse(bytes) : Motd::parse(replace_invalid_utf8(bytes));
  if (!motd) return PongError{std::move(motd.error())};
  return Pong{time, server_guid, std::move(*motd)};
}

} // namespace tesk::proto
