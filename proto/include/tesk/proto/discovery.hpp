// NetherNet LAN discovery datagrams (UDP 7551): a 32-byte HMAC-SHA256 checksum of the
// plaintext, then the plaintext encrypted with AES-256-ECB (PKCS#7), both under one fixed key.
// The plaintext is a 20-byte little-endian header (length, packet id, sender network id, the
// reliable flag byte and 7 reserved bytes) and a Request, Response, Message, Reliable or Ack
// body. Pure: no sockets.
#pragma once

#include "tesk/base/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tesk::proto {

inline constexpr std::uint16_t DISCOVERY_PORT = 7551;
inline constexpr std::size_t DISCOVERY_CHECKSUM_SIZE = 32; // bytes before the ciphertext
inline constexpr std::size_t DISCOVERY_HEADER_SIZE = 20;   // bytes of plaintext header
// The game's caps on declared lengths: it writes at most these and still sends the whole text.
inline constexpr std::uint16_t DISCOVERY_DECLARED_PACKET_MAX = 1172; // the header's length field
inline constexpr std::uint32_t DISCOVERY_DECLARED_TEXT_MAX = 1140;   // a Message's data length

// SHA-256 of 0xDEADBEEF as a little-endian u64: the key of the cipher and of the checksum.
inline constexpr std::array<std::uint8_t, 32> DISCOVERY_KEY = {
    0xee, 0xd4, 0xc3, 0x78, 0x61, 0x93, 0x6c, 0x6e, 0xbb, 0x91, 0xab, 0x9d, 0x19, 0x5c, 0x1b, 0x48,
    0x9d, 0xe4, 0x63, 0x62, 0xd3, 0xbb, 0x8e, 0x30, 0xd8, 0xaa, 0xb0, 0x8b, 0xf2, 0x17, 0xe6, 0xf3};

enum class DiscoveryPacketId : std::uint16_t {
  Request = 0,
  Response = 1,
  Message = 2,
  Reliable = 3,
  Ack = 4
};

// A console looking for LAN worlds; no body.
struct DiscoveryRequest {
  bool operator==(const DiscoveryRequest&) const = default;
};

// A host's answer: its ServerData bytes (hex text on the wire).
struct DiscoveryResponse {
  std::vector<std::uint8_t> server_data;
  bool operator==(const DiscoveryResponse&) const = default;
};

// A signal for one peer: `text` is the signal text, outside data as it arrived.
struct DiscoveryMessage {
  std::uint64_t recipient = 0; // network id
  std::string text;
  bool operator==(const DiscoveryMessage&) const = default;
};

// A Message that its sender re-sends until the recipient acknowledges it: `nonce` is fixed
// for the sender's life, `sequence` rises per packet. The nested Message has a header of its
// own, whose sender id is `message_sender`: the packet's sender in a well-formed one (a
// receiver checks it; a sender sets it).
struct DiscoveryReliable {
  std::uint64_t recipient = 0; // network id
  std::uint64_t nonce = 0;
  std::uint64_t sequence = 0;
  std::uint64_t message_sender = 0;
  DiscoveryMessage message;
  bool operator==(const DiscoveryReliable&) const = default;
};

// The acknowledgement of one Reliable: `recipient` is the Reliable's sender, nonce and
// sequence are echoed.
struct DiscoveryAck {
  std::uint64_t recipient = 0; // network id
  std::uint64_t nonce = 0;
  std::uint64_t sequence = 0;
  bool operator==(const DiscoveryAck&) const = default;
};

// The body's index is its packet id.
struct DiscoveryPacket {
  std::uint64_t sender = 0; // network id
  std::variant<DiscoveryRequest, DiscoveryResponse, DiscoveryMessage, DiscoveryReliable,
               DiscoveryAck>
      body;
  bool operator==(const DiscoveryPacket&) const = default;
};

// The plaintext as the game writes it: the length field holds the whole plaintext's size (its
// own two bytes included) capped at DISCOVERY_DECLARED_PACKET_MAX, the reliable flag is 1 and
// the other reserved bytes zero (in a Reliable's Message too), the Response's hex is lowercase
// and the Message's declared length is its text's capped at DISCOVERY_DECLARED_TEXT_MAX; the
// whole text follows. Error
// "discovery packet of {} bytes is too long" above 65535.
Result<std::vector<std::uint8_t>> write_discovery_plaintext(const DiscoveryPacket& packet);

// Reads a plaintext. The length fields, the reliable flag and the reserved bytes are not
// checked (senders write the length with or without its own two bytes, and the game
// undercounts Messages); the Response's hex and the Message's text run to the end of the
// plaintext, whatever their declared lengths say, in a Reliable's Message too. Errors:
// "discovery packet of {} bytes is shorter than its header", "discovery packet id {} is
// unknown", "discovery {} body is truncated", "discovery Response is not hex", "discovery
// Reliable carries packet id {} instead of a Message".
Result<DiscoveryPacket> read_discovery_plaintext(std::span<const std::uint8_t> plaintext);

// Checksum + ciphertext of `plaintext`.
Result<std::vector<std::uint8_t>> seal_discovery(std::span<const std::uint8_t> plaintext);
// The plaintext of a datagram. Errors: "discovery datagram of {} bytes is too short",
// the cipher's failures (partial block, bad padding), "discovery checksum mismatch".
Result<std::vector<std::uint8_t>> open_discovery(std::span<const std::uint8_t> datagram);

// write + seal, and open + read.
Result<std::vector<std::uint8_t>> encode_discovery_packet(const DiscoveryPacket& packet);
Result<DiscoveryPacket> decode_discovery_packet(std::span<const std::uint8_t> datagram);

} // namespace tesk::proto
