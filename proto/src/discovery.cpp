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

constexpr std::size_t RESERVED_SIZE = 8; // bytes at the end of the header

std::optional<std::uint8_t> hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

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

DiscoveryPacketId id_of(const DiscoveryPacket& packet) {
  return static_cast<DiscoveryPacketId>(packet.body.index());
}

void put_body(Bytes& /*out*/, const DiscoveryRequest& /*request*/) {}

void put_body(Bytes& out, const DiscoveryResponse& response) {
  put_little_endian(out, static_cast<std::uint32_t>(response.server_data.size() * 2));
  put_hex(out, response.server_data);
}

void put_body(Bytes& out, const DiscoveryMessage& message) {
  put_little_endian(out, message.recipient);
  put_little_endian(out, static_cast<std::uint32_t>(message.text.size()));
  put_text(out, message.text);
}

Result<DiscoveryPacket> truncated(const char* body) {
  return fail(fmt::format("discovery {} body is truncated", body));
}

} // namespace

Result<Bytes> write_discovery_plaintext(const DiscoveryPacket& packet) {
  Bytes out(2, 0); // the length, filled in last
  put_little_endian(out, static_cast<std::uint16_t>(id_of(packet)));
  put_little_endian(out, packet.sender);
  out.insert(out.end(), RESERVED_SIZE, 0);
  std::visit([&](const auto& body) { put_body(out, body); }, packet.body);
  if (out.size() > std::numeric_limits<std::uint16_t>::max())
    return fail(fmt::format("discovery packet of {} bytes is too long", out.size()));
  out[0] = static_cast<std::uint8_t>(out.size());
  out[1] = static_cast<std::uint8_t>(out.size() >> 8U);
  return out;
}

Result<DiscoveryPacket> read_discovery_plaintext(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() < DISCOVERY_HEADER_SIZE)
    return fail(
        fmt::format("discovery packet of {} bytes is shorter than its header", plaintext.size()));
  ByteReader in(plaintext);
  (void)in.little_endian<std::uint16_t>(); // length: not trusted
  const auto id = *in.little_endian<std::uint16_t>();
  DiscoveryPacket packet{.sender = *in.little_endian<std::uint64_t>(), .body = {}};
  (void)in.text(RESERVED_SIZE); // reserved: anything is accepted
  switch (static_cast<DiscoveryPacketId>(id)) {
  case DiscoveryPacketId::Request:
    packet.body = DiscoveryRequest{};
    return packet;
  case DiscoveryPacketId::Response: {
    if (!in.little_endian<std::uint32_t>()) return truncated("Response");
    auto server_data = from_hex(in.rest());
    if (!server_data) return fail("discovery Response is not hex");
    packet.body = DiscoveryResponse{std::move(*server_data)};
    return packet;
  }
  case DiscoveryPacketId::Message: {
    const auto recipient = in.little_endian<std::uint64_t>();
    if (!recipient || !in.little_endian<std::uint32_t>()) return truncated("Message");
    const auto text = in.rest();
    packet.body = DiscoveryMessage{*recipient, std::string(text.begin(), text.end())};
    return packet;
  }
  }
  return fail(fmt::format("discovery packet id {} is unknown", id));
}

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

Result<DiscoveryPacket> decode_discovery_packet(std::span<const std::uint8_t> datagram) {
  const auto plaintext = open_discovery(datagram);
  if (!plaintext) return std::unexpected(plaintext.error());
  return read_discovery_plaintext(*plaintext);
}

} // namespace tesk::proto
