// NetherNet discovery datagrams: sealing and opening with the fixed key, the header and bodies.
#include "tesk/proto/discovery.hpp"

#include "byte_reader.hpp"
#include "tesk/base/crypto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace tesk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t RELIABLE_FLAG = 1;      // written on everything, as the game does
// Every header is 2 length + 2 id + 8 sender + 1 flag + 7 zero bytes, 20 in all. read_header skips
// the last 8 without looking at them.
constexpr std::size_t OTHER_RESERVED_SIZE = 7; // zero bytes after the flag
constexpr std::size_t RESERVED_SIZE = 1 + OTHER_RESERVED_SIZE;

// Accepts both cases, while put_hex writes lower case only, so a Response that arrives in upper
// case is re-encoded with different bytes.
std::optional<std::uint8_t> hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// All or nothing: an odd length or one character that is not a hex digit rejects the whole input.
// Empty input gives an empty vector, not nullopt. For example '4', 'f' becomes 4 << 4 | 15 = 0x4F.
std::optional<Bytes> from_hex(std::span<const std::uint8_t> hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto high = hex_digit(hex[i]);
    const auto low = hex_digit(hex[i + 1]);
    if (!high || !low) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(*high << 4U | *low));
  }
  return out;
}

void put_hex(Bytes& out, std::span<const std::uint8_t> bytes) {
  for (const auto byte : bytes) {
    out.push_back(static_cast<std::uint8_t>("0123456789abcdef"[byte >> 4U]));
    out.push_back(static_cast<std::uint8_t>("0123456789abcdef"[byte & 0x0FU]));
  }
}

// The variant's alternatives must stand in the same order as the enumerator values, since the
// index itself goes on the wire as the id. Reordering or inserting an alternative would silently
// change the ids that are sent.
DiscoveryPacketId id_of(const DiscoveryPacket& packet) {
  return static_cast<DiscoveryPacketId>(packet.body.index());
}

// A header whose length field is filled in by end_packet.
void start_packet(Bytes& out, DiscoveryPacketId id, std::uint64_t sender) {
  put_little_endian(out, std::uint16_t{0});
  put_little_endian(out, static_cast<std::uint16_t>(id));
  put_little_endian(out, sender);
  out.push_back(RELIABLE_FLAG);
  out.insert(out.end(), OTHER_RESERVED_SIZE, 0);
}

// The length field of the packet that starts at `start`: its size, capped as the game caps it.
void end_packet(Bytes& out, std::size_t start) {
  const auto size = std::min<std::size_t>(out.size() - start, DISCOVERY_DECLARED_PACKET_MAX);
  // Overwrites the two zero bytes that start_packet put there, low byte first like
  // put_little_endian: a size of 300 (0x012C) is stored as 0x2C, 0x01.
  out[start] = static_cast<std::uint8_t>(size);
  out[start + 1] = static_cast<std::uint8_t>(size >> 8U);
}

// A Request is a header and nothing else. The empty overload is still needed, because the visit in
// write_discovery_plaintext must compile for each alternative.
void put_body(Bytes& /*out*/, const DiscoveryRequest& /*request*/) {}

void put_body(Bytes& out, const DiscoveryResponse& response) {
  // The length counts hex characters, not data bytes: 3 bytes of server data give a length of 6
  // and then 6 characters.
  put_little_endian(out, static_cast<std::uint32_t>(response.server_data.size() * 2));
  put_hex(out, response.server_data);
}

void put_body(Bytes& out, const DiscoveryMessage& message) {
  put_little_endian(out, message.recipient);
  // Only the declared length is capped; the text below is written whole. read_message_body ignores
  // the declared value, so a longer text still comes back complete.
  put_little_endian(out, static_cast<std::uint32_t>(std::min<std::size_t>(
                             message.text.size(), DISCOVERY_DECLARED_TEXT_MAX)));
  put_text(out, message.text);
}

// The body is the three delivery numbers (24 bytes) followed by a complete Message packet with a
// header of its own, naming its own sender.
void put_body(Bytes& out, const DiscoveryReliable& reliable) {
  put_little_endian(out, reliable.recipient);
  put_little_endian(out, reliable.nonce);
  put_little_endian(out, reliable.sequence);
  // Taken before the inner header is written, so that end_packet fills in the inner packet's
  // length and counts only the inner bytes. The outer length is filled in later by
  // write_discovery_plaintext.
  const auto start = out.size();
  start_packet(out, DiscoveryPacketId::Message, reliable.message_sender);
  put_body(out, reliable.message);
  end_packet(out, start);
}

// Same fields in the same order as the start of a Reliable, since read_delivery reads both.
void put_body(Bytes& out, const DiscoveryAck& ack) {
  put_little_endian(out, ack.recipient);
  put_little_endian(out, ack.nonce);
  put_little_endian(out, ack.sequence);
}

Result<DiscoveryPacket> truncated(const char* body) {
  return fail(fmt::format("discovery {} body is truncated", body));
}

struct Header {
  // Kept as the raw number so that an id with no enumerator can still be quoted in an error.
  std::uint16_t id = 0;
  std::uint64_t sender = 0;
};

// The header of a plaintext of at least DISCOVERY_HEADER_SIZE bytes. The length field, the
// reliable flag and the reserved bytes: anything is accepted.
Header read_header(ByteReader& in) {
  (void)in.little_endian<std::uint16_t>();
  // Initialisers in braces run left to right, so the id is read before the sender, as on the wire.
  // The dereferences are unchecked: callers must first make sure that a whole header remains.
  Header header{.id = *in.little_endian<std::uint16_t>(),
                .sender = *in.little_endian<std::uint64_t>()};
  (void)in.text(RESERVED_SIZE);
  return header;
}

// A Message body; its text runs to the end, whatever its declared length says.
std::optional<DiscoveryMessage> read_message_body(ByteReader& in) {
  const auto recipient = in.little_endian<std::uint64_t>();
  // The 4 length bytes must be present even though their value is dropped. A body of exactly 12
  // bytes is a Message with empty text.
  if (!recipient || !in.little_endian<std::uint32_t>()) return std::nullopt;
  const auto text = in.rest();
  return DiscoveryMessage{*recipient, std::string(text.begin(), text.end())};
}

// Recipient, nonce and sequence: the start of a Reliable and the whole of an Ack.
struct Delivery {
  std::uint64_t recipient = 0;
  std::uint64_t nonce = 0;
  std::uint64_t sequence = 0;
};
std::optional<Delivery> read_delivery(ByteReader& in) {
  const auto recipient = in.little_endian<std::uint64_t>();
  const auto nonce = in.little_endian<std::uint64_t>();
  const auto sequence = in.little_endian<std::uint64_t>();
  if (!recipient || !nonce || !sequence) return std::nullopt;
  return Delivery{*recipient, *nonce, *sequence};
}

// `packet` arrives with the outer sender already set; the inner header's sender is stored apart as
// message_sender, so the two may differ.
Result<DiscoveryPacket> read_reliable(DiscoveryPacket packet, ByteReader& in) {
  const auto delivery = read_delivery(in);
  // The size check has to come before read_header, which dereferences its reads without testing
  // them.
  if (!delivery || in.remaining() < DISCOVERY_HEADER_SIZE) return truncated("Reliable");
  const auto header = read_header(in);
  // Only a Message may be carried, so a Reliable never nests in another and reading needs no
  // recursion.
  if (header.id != static_cast<std::uint16_t>(DiscoveryPacketId::Message))
    return fail(
        fmt::format("discovery Reliable carries packet id {} instead of a Message", header.id));
  auto message = read_message_body(in);
  if (!message) return truncated("Reliable");
  packet.body = DiscoveryReliable{.recipient = delivery->recipient,
                                  .nonce = delivery->nonce,
                                  .sequence = delivery->sequence,
                                  .message_sender = header.sender,
                                  .message = std::move(*message)};
  return packet;
}

} // namespace

Result<Bytes> write_discovery_plaintext(const DiscoveryPacket& packet) {
  Bytes out;
  start_packet(out, id_of(packet), packet.sender);
  std::visit([&](const auto& body) { put_body(out, body); }, packet.body);
  // Tests the real size, which the capped length field may not show: 65535 bytes pass and 65536
  // fail.
  if (out.size() > std::numeric_limits<std::uint16_t>::max())
    return fail(fmt::format("discovery packet of {} bytes is too long", out.size()));
  end_packet(out, 0);
  return out;
}

// Expects decrypted bytes. Bytes left over after a Request or an Ack are ignored, while a Response
// and a Message take everything to the end.
Result<DiscoveryPacket> read_discovery_plaintext(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() < DISCOVERY_HEADER_SIZE)
    return fail(
        fmt::format("discovery packet of {} bytes is shorter than its header", plaintext.size()));
  ByteReader in(plaintext);
  const auto header = read_header(in);
  DiscoveryPacket packet{.sender = header.sender, .body = {}};
  // An id that matches no case leaves the switch and reaches the error at the bottom.
  switch (static_cast<DiscoveryPacketId>(header.id)) {
  case DiscoveryPacketId::Request:
    packet.body = DiscoveryRequest{};
    return packet;
  case DiscoveryPacketId::Response: {
    // The length must be there, but its value is not compared with the hex that follows. No hex at
    // all gives empty server data.
    if (!in.little_endian<std::uint32_t>()) return truncated("Response");
    auto server_data = from_hex(in.rest());
    if (!server_data) return fail("discovery Response is not hex");
    packet.body = DiscoveryResponse{std::move(*server_data)};
    return packet;
  }
  case DiscoveryPacketId::Message: {
    auto message = read_message_body(in);
    if (!message) return truncated("Message");
    packet.body = std::move(*message);
    return packet;
  }
  case DiscoveryPacketId::Reliable:
    return read_reliable(std::move(packet), in);
  case DiscoveryPacketId::Ack: {
    const auto delivery = read_delivery(in);
    if (!delivery) return truncated("Ack");
    packet.body = DiscoveryAck{delivery->recipient, delivery->nonce, delivery->sequence};
    return packet;
  }
  }
  return fail(fmt::format("discovery packet id {} is unknown", header.id));
}

// The result is the checksum followed by the ciphertext. The checksum covers the plaintext, so
// open_discovery can compare it only after decrypting.
Result<Bytes> seal_discovery(std::span<const std::uint8_t> plaintext) {
  const auto checksum = crypto::hmac_sha256(DISCOVERY_KEY, plaintext);
  if (!checksum) return std::unexpected(checksum.error());
  const auto ciphertext = crypto::aes256_ecb_encrypt(DISCOVERY_KEY, plaintext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  Bytes out(checksum->begin(), checksum->end());
  out.insert(out.end(), ciphertext->begin(), ciphertext->end());
  return out;
}

Result<Bytes> open_discovery(std::span<const std::uint8_t> datagram) {
  // The least that can hold a checksum and one cipher block. This also keeps the subspan and first
  // calls below within the datagram.
  if (datagram.size() < DISCOVERY_CHECKSUM_SIZE + crypto::AES_BLOCK_SIZE)
    return fail(fmt::format("discovery datagram of {} bytes is too short", datagram.size()));
  auto plaintext =
      crypto::aes256_ecb_decrypt(DISCOVERY_KEY, datagram.subspan(DISCOVERY_CHECKSUM_SIZE));
  if (!plaintext) return plaintext;
  const auto checksum = crypto::hmac_sha256(DISCOVERY_KEY, *plaintext);
  if (!checksum) return std::unexpected(checksum.error());
  // The key is public: the checksum detects damage, it authenticates nobody, so a plain
  // comparison leaks nothing worth a constant-time one.
  if (!std::ranges::equal(*checksum, datagram.first(DISCOVERY_CHECKSUM_SIZE)))
    return fail("discovery checksum mismatch");
  return plaintext;
}

Result<Bytes> encode_discovery_packet(const DiscoveryPacket& packet) {
  const auto plaintext = write_discovery_plaintext(packet);
  if (!plaintext) return plaintext;
  return seal_discovery(*plaintext);
}

// The checksum is compared before any field is parsed, so a damaged datagram is reported as a
// mismatch and not as an odd packet.
Result<DiscoveryPacket> decode_discovery_packet(std::span<const std::uint8_t> datagram) {
  const auto plaintext = open_discovery(datagram);
  if (!plaintext) return std::unexpected(plaintext.error());
  return read_discovery_plaintext(*plaintext);
}

} // namespace tesk::proto
