// RakNet offline messages: the unconnected ping the probe sends and the pong it reads, and the
// ids of the messages a console sends before it is connected.
#pragma once

#include "tesk/proto/motd.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tesk::proto {

inline constexpr std::array<std::uint8_t, 16> OFFLINE_MAGIC = {
    0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE, 0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};

// The first byte of each offline message: a console looking for games sends an unconnected ping
// (0x01, or 0x02 when it asks only for games with open connections), one starting to join sends
// an open connection request 1 (0x05); a server answers a ping with a pong (0x1C).
inline constexpr std::uint8_t UNCONNECTED_PING_ID = 0x01;
inline constexpr std::uint8_t UNCONNECTED_PING_OPEN_CONNECTIONS_ID = 0x02;
inline constexpr std::uint8_t OPEN_CONNECTION_REQUEST_1_ID = 0x05;
inline constexpr std::uint8_t UNCONNECTED_PONG_ID = 0x1C;

// The probe's fixed client GUID: the ASCII bytes of "teskrout", big-endian.
inline constexpr std::uint64_t PROBE_GUID = 0x7465736B726F7574ULL;

inline constexpr std::size_t UNCONNECTED_PING_SIZE = 33; // bytes

struct Pong {
  std::uint64_t time = 0;
  std::uint64_t server_guid = 0;
  Motd motd;
  bool operator==(const Pong&) const = default;
};

// The datagram is no unconnected pong (too short, wrong id or wrong magic).
struct NotAPong {
  bool operator==(const NotAPong&) const = default;
};

// A pong whose status string cannot be used; `message` is the system's own text.
struct PongError {
  std::string message;
  bool operator==(const PongError&) const = default;
};

using PongDecoding = std::variant<NotAPong, PongError, Pong>;

// The 33-byte ping: id 0x01, `time`, OFFLINE_MAGIC, `guid`; numbers big-endian.
std::vector<std::uint8_t> encode_unconnected_ping(std::uint64_t time, std::uint64_t guid);

// NotAPong for anything of 34 bytes or less, with an id other than 0x1C or without the magic;
// PongError when the declared status length runs past the datagram ("MOTD length {} overruns
// {} byte datagram") or the status string fails to parse. Invalid UTF-8 in the status becomes
// U+FFFD; bytes after the status are ignored.
PongDecoding decode_unconnected_pong(std::span<const std::uint8_t> datagram);

// Whether a datagram is an unconnected pong that carries the server's status. A server whose LAN
// visibility is off answers with a bare pong: the header alone (33 bytes, or 34 with half a length
// field), or a declared status length of 0; consoles then do not list it. The decoder above still
// says what it says of such a pong (not a pong, or the field-count error): this only tells the
// player's case apart.
enum class PongStatus {
  not_a_pong, // no unconnected pong at all (too short, wrong id or wrong magic)
  bare,       // a pong with no status string: absent, or of length 0
  present,    // a pong that declares a status string (usable or not)
};
PongStatus pong_status(std::span<const std::uint8_t> datagram);

} // namespace tesk::proto
