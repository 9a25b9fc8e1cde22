// Discovery datagrams: the shared vectors, what this system writes, and a table of datagrams that
// are read whatever their lengths say or dropped.
#include "tesk/proto/discovery.hpp"

#include "case_name.hpp"
#include "hex.hpp"
#include "tesk/base/crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tesk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DiscoveryKey, IsTheSha256OfDeadbeefAsLittleEndianU64) {
  // The value is widened to eight bytes, least significant first, so the four zero bytes are part
  // of the hashed input; hashing the first four alone would give another digest.
  const Bytes deadbeef{0xef, 0xbe, 0xad, 0xde, 0, 0, 0, 0};
  const auto digest = crypto::sha256(deadbeef);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest, DISCOVERY_KEY);
}

// Datagrams from the shared notes: Pumpkin's captured Requests and computed vectors. This
// system writes the reliable flag 1 on everything, as the game does: vectors with flag 0 are
// read, not written.
struct VectorCase {
  // Also becomes the test name, with each character other than an ASCII letter or digit turned
  // into an underscore. Two descriptions in one suite must still differ after that, as GoogleTest
  // requires unique names.
  const char* what;
  // Hex of the whole datagram, checksum first. It is compared as text with the output of to_hex,
  // so it has to be in lower case where `our_encoding` is set.
  const char* datagram;
  DiscoveryPacket packet;
  bool our_encoding; // whether this system writes exactly these bytes
};

class DiscoveryVectors : public testing::TestWithParam<VectorCase> {};

// Goes from datagram to packet, back to bytes, and to a packet again. The ASSERT lines leave the
// test before a failed result is dereferenced, and print its error text.
TEST_P(DiscoveryVectors, DecodeAndRoundTrip) {
  const auto& c = GetParam();
  const auto decoded = decode_discovery_packet(from_hex(c.datagram));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  EXPECT_EQ(*decoded, c.packet);
  const auto encoded = encode_discovery_packet(c.packet);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().text();
  // An exact comparison is possible because HMAC and ECB add nothing random: the same packet under
  // the same key gives the same bytes.
  if (c.our_encoding) {
    EXPECT_EQ(to_hex(*encoded), c.datagram);
  }
  // For vectors whose bytes are not compared, this is the check on the encoder: its output may
  // differ from the vector but must still mean the same packet.
  const auto again = decode_discovery_packet(*encoded);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, c.packet);
}

// A datagram is a 32-byte checksum followed by AES blocks. A Request has 20 bytes of plaintext,
// padded to 32, so its datagram has 64. All four Requests here end in the same 16 bytes: the
// second block holds the last four reserved zeros and the padding, and ECB encrypts equal blocks
// alike. The length, sender and flag lie in the first block.
INSTANTIATE_TEST_SUITE_P(
    Notes, DiscoveryVectors,
    testing::Values(
        // Written with the length without its own two bytes (18): read, but not what we write.
        VectorCase{"Pumpkin reference Request, exclusive length",
                   "b3eca3eb83a6fcb079faf2eae2bf8abbaadb5906bc42bd63a0056274a26e013f6b9027ddcd144f"
                   "e3ada066f65b76e8faff0f8709e13bf6858e2051c321db615e",
                   {99, DiscoveryRequest{}},
                   false},
        VectorCase{"Pumpkin current Request, inclusive length",
                   "ba539dab685df1c59ba406ec900f48e8249d28821c6e7149309d3fc289002201ee5a9a7b4fec49"
                   "402ac54510cb744a96ff0f8709e13bf6858e2051c321db615e",
                   {0xc4adbea30f6682a9, DiscoveryRequest{}},
                   false}, // flag 0
        VectorCase{"computed Request",
                   "97d071a52b2d0f54bcff1803d9ab46407e1d29825955dafdbba1151fe6f2869ca86c78374760bc"
                   "7f49cfbae4f0108606ff0f8709e13bf6858e2051c321db615e",
                   {0x1020304050607080, DiscoveryRequest{}},
                   false}, // flag 0
        VectorCase{"computed Message CONNECTERROR 42 15",
                   "fe9605929acc594a4792cb45f423b588fa8a3d0ea7f9436e13eee820b106dcac667a5c256dc8db"
                   "4de18f8bca6c94d1007c2bdf4bf1050c7edca4b4a3b1dcb49726fc5afa9db75f169bed1c7d1635"
                   "e4ae83fdf0174626cd7e557aedef75a9efc4",
                   {111, DiscoveryMessage{222, "CONNECTERROR 42 15"}},
                   false}, // flag 0
        VectorCase{"Request with flag 1",
                   "03c5f83a7013c55ed8c852004246fe4a233e1cc28fc91143889c7fb728054451cd68cd08bf3d65"
                   "5f5b110d5ec2aada22ff0f8709e13bf6858e2051c321db615e",
                   {0x1122334455667788, DiscoveryRequest{}},
                   true},
        VectorCase{"Ack",
                   "b8b9b13e27dbb04ed3b7ac223ebf3bfcddfb6ee69947d68050ece2d09e8628dd9b7149799e42b1"
                   "48a81d05424790ca178d46895ee98ed237ac6f5e6983c536233f4e270f9e2de0d634e319627e45"
                   "43b2",
                   {0x0102030405060708, DiscoveryAck{0x1122334455667788, 0x0a0b0c0d0e0f1011, 1}},
                   true},
        VectorCase{"Reliable carrying a CANDIDATEADD",
                   "3867e035132c57cd695531f931815137090d268177378eb9b37e842da4b5399b5d73c12fd02539"
                   "6b27bea0c08e1cd62ae79a9849e860549b5ddb519c6df4776b96d616d7624d849a46704dd30d2d"
                   "5fa2b9fd0948f9e7df1e3da29e79eac6dc972599b7d7393b28bd66dbc0ab83d8377d75ae6f69f9"
                   "562a88d664687eadd64b4062bc072a9532370e62b08cb37e66112b4ca893b377ff3bf3c604ce4d"
                   "ae8eebfadfebc5eeed373f91cd61b0c491c0a8e9bf370936585e61a38ba44c9b7e7fe2e4",
                   {0x1122334455667788,
                    DiscoveryReliable{
                        .recipient = 0x0102030405060708,
                        .nonce = 0x0a0b0c0d0e0f1011,
                        .sequence = 1,
                        .message_sender = 0x1122334455667788,
                        .message = {0x0102030405060708,
                                    "CANDIDATEADD 42 candidate:1 1 udp 2122260223 192.168.1.2 "
                                    "50000 typ host"}}},
                   true}),
    NameByWhat{});

TEST(DiscoveryPlaintext, WritesTheInclusiveLengthFlagOneAndZeroReservedBytes) {
  // The header is 20 bytes: length at 0, packet id at 2, sender at 4 and eight reserved bytes at
  // 12, all little endian. The length counts itself, so a bare Request declares 20, written 14 00.
  const auto plain = write_discovery_plaintext({0x1020304050607080, DiscoveryRequest{}});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(to_hex(*plain), "14000000"
                            "8070605040302010"
                            "0100000000000000");

  // 50 bytes (0x32): the 20-byte header, 8 for the recipient, 4 for the text length and 18 (0x12)
  // of text. The packet sender, 111, is in the header, and the recipient, 222, opens the body.
  const auto message =
      write_discovery_plaintext({111, DiscoveryMessage{222, "CONNECTERROR 42 15"}});
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(to_hex(*message), "32000200"
                              "6f00000000000000"
                              "0100000000000000"
                              "de00000000000000"
                              "12000000" +
                                  to_hex(Bytes{'C', 'O', 'N', 'N', 'E', 'C', 'T', 'E', 'R', 'R',
                                               'O', 'R', ' ', '4', '2', ' ', '1', '5'}));

  // The payload travels as hex text, so two bytes become four characters. The inner length counts
  // those characters, 4, and the whole is 20 + 4 + 4 = 28 bytes (0x1c).
  const auto response = write_discovery_plaintext({7, DiscoveryResponse{{0x07, 0xAB}}});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(to_hex(*response), "1c000100"
                               "0700000000000000"
                               "0100000000000000"
                               "04000000"
                               "30376162"); // "07ab", lowercase
}

// Long texts: the declared lengths are capped as the game caps them, the whole text follows.
TEST(DiscoveryPlaintext, DeclaredLengthsAreCappedAndTheWholeTextFollows) {
  // 17 + 1400 = 1417 bytes of text, over the cap of 1140. The text length is then declared as 1140
  // and the packet length as 32 + 1140 = 1172, while the datagram really holds 1449 bytes.
  const std::string text = "CONNECTREQUEST 1 " + std::string(1400, 'v');
  const auto message = write_discovery_plaintext({5, DiscoveryMessage{6, text}});
  ASSERT_TRUE(message.has_value());
  ASSERT_EQ(message->size(), 32 + text.size());
  EXPECT_EQ(to_hex(Bytes(message->begin(), message->begin() + 2)), "9404");           // 1172
  EXPECT_EQ(to_hex(Bytes(message->begin() + 28, message->begin() + 32)), "74040000"); // 1140
  EXPECT_EQ(std::string(message->begin() + 32, message->end()), text);

  // The nested Message starts at 44, after the outer header (20) and the recipient, nonce and
  // sequence (24). Its text length is 28 bytes further on, at 72, and its text at 76. Both packet
  // lengths, the outer at 0 and the nested at 44, declare the capped 1172, although the whole has
  // 1493 bytes.
  const auto reliable = write_discovery_plaintext(
      {5,
       DiscoveryReliable{
           .recipient = 6, .nonce = 7, .sequence = 8, .message_sender = 5, .message = {6, text}}});
  ASSERT_TRUE(reliable.has_value());
  ASSERT_EQ(reliable->size(), 44 + 32 + text.size());
  EXPECT_EQ(to_hex(Bytes(reliable->begin(), reliable->begin() + 2)), "9404");
  EXPECT_EQ(to_hex(Bytes(reliable->begin() + 44, reliable->begin() + 46)), "9404");
  EXPECT_EQ(to_hex(Bytes(reliable->begin() + 72, reliable->begin() + 76)), "74040000");
  // Reading back gives all 1417 bytes, which shows that the reader takes the text up to the end of
  // the input and not up to the declared 1140.
  const auto read = read_discovery_plaintext(*reliable);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, (DiscoveryPacket{5, DiscoveryReliable{.recipient = 6,
                                                         .nonce = 7,
                                                         .sequence = 8,
                                                         .message_sender = 5,
                                                         .message = {6, text}}}));
}

// A plaintext header followed by `body`, with the length field as given.
Bytes plaintext(std::uint16_t length, std::uint16_t id, std::uint64_t sender, const Bytes& body,
                std::uint8_t reserved_first = 0) {
  // `length` is written as given and never compared with `body`, so that a case can declare a
  // wrong one. Low byte first: 20 becomes 14 00.
  Bytes out{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8U),
            static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8U)};
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>(sender >> (8 * i)));
  // The first of the eight reserved bytes holds the reliable flag; the other seven are zero.
  out.push_back(reserved_first);
  out.insert(out.end(), 7, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Adds the checksum and encryption to a handmade plaintext, so a case can carry headers and bodies
// that write_discovery_plaintext would not produce and still get past both. `plain` must be one
// that seals, as the result is dereferenced directly.
Bytes sealed(const Bytes& plain) {
  return *seal_discovery(plain);
}

// A Message body: recipient, declared text length, text. `declared` is independent of the size of
// `text`, which lets the table undercount and overcount it.
Bytes message_body(std::uint64_t recipient, std::uint32_t declared, std::string_view text) {
  Bytes out;
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>(recipient >> (8 * i)));
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// A Response body. `hex` goes in as raw characters and need not be valid hex; an honest `declared`
// counts its characters, not the bytes they stand for.
Bytes response_body(std::uint32_t declared, std::string_view hex) {
  Bytes out;
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
  out.insert(out.end(), hex.begin(), hex.end());
  return out;
}

// Three little-endian u64 values, 24 bytes in all. They are the whole body of an Ack and the start
// of a Reliable body.
Bytes delivery(std::uint64_t recipient, std::uint64_t nonce, std::uint64_t sequence) {
  Bytes out;
  for (const auto value : {recipient, nonce, sequence})
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

// `a` is taken by value, so the caller's vector stays unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `message_plaintext` is a complete plaintext with a 20-byte header of its own, not a sealed
// datagram: the nested Message is covered by the outer checksum and encryption.
Bytes reliable_body(std::uint64_t recipient, std::uint64_t nonce, std::uint64_t sequence,
                    const Bytes& message_plaintext) {
  return delivery(recipient, nonce, sequence) + message_plaintext;
}

// One ciphertext block whose plaintext is `block`, made with the discovery key.
Bytes raw_block(const Bytes& block) {
  // Encrypting a full block makes the cipher append a block of padding. Keeping just the first 16
  // bytes drops it, so on decryption the end of `block` itself is taken as the padding.
  const auto padded = crypto::aes256_ecb_encrypt(DISCOVERY_KEY, block);
  return Bytes(padded->begin(), padded->begin() + 16);
}

// Flips the bits of `xor_mask` in a copy. A nonzero mask guarantees that the byte changes; `at`
// must lie inside `bytes`.
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t xor_mask) {
  bytes[at] ^= xor_mask;
  return bytes;
}

// `count` must not exceed the size, or the unsigned subtraction would wrap.
Bytes without_last(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// The checksum of `plain` before a ciphertext made of `blocks`.
Bytes checksum_then(const Bytes& plain, const Bytes& blocks) {
  // The checksum is taken over the plaintext, not the ciphertext, so a caller can pair a correct
  // one with blocks that decrypt to something else.
  const crypto::Digest checksum = crypto::hmac_sha256(DISCOVERY_KEY, plain).value();
  // Sized in advance because the copies below overwrite elements and do not append.
  Bytes out(checksum.size() + blocks.size());
  std::ranges::copy(checksum, out.begin());
  std::ranges::copy(blocks, out.begin() + static_cast<std::ptrdiff_t>(checksum.size()));
  return out;
}

struct DatagramCase {
  const char* what;
  Bytes datagram;
  // Whether this is set decides which half of the test runs; `error` is not looked at when it is.
  std::optional<DiscoveryPacket> packet; // read as this, or dropped with `error`
  const char* error = "";
};

class DiscoveryDatagrams : public testing::TestWithParam<DatagramCase> {};

// The error is compared word for word, so rewording a message in the decoder, or in the AES code
// beneath it, means changing the table too.
TEST_P(DiscoveryDatagrams, AreReadOrDropped) {
  const auto& c = GetParam();
  const auto decoded = decode_discovery_packet(c.datagram);
  if (c.packet) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, *c.packet);
  } else {
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().text(), c.error);
  }
}

// A header and nothing more, the smallest well-formed plaintext; sealed, it is 64 bytes.
const Bytes REQUEST_PLAIN = plaintext(20, 0, 5, {});
// Length 50 = 20 + 8 + 4 + 18, the honest size. It fills four ciphertext blocks with its padding,
// so the first block can be damaged while the padding in the last one stays intact.
const Bytes MESSAGE_PLAIN = plaintext(50, 2, 111, message_body(222, 18, "CONNECTERROR 42 15"));
// 18 + 1400 + 5 = 1423 bytes. The line break and the last word lie beyond 1140, so a reader that
// stopped at the declared length would lose them.
const std::string LONG_TEXT = "CONNECTRESPONSE 1 " + std::string(1400, 'a') + "\r\nend";

// The dropped cases sit just past a limit. The smallest datagram is 32 + 16 = 48 bytes, so 47 is
// too short; a sealed Request cut to 63 leaves 31 bytes of ciphertext. An Ack body needs 24 bytes
// and gets 23; a nested header needs 20 and gets 19. Offset 0 hits the checksum and offset 32 the
// first ciphertext byte. In the cases that are read, the length fields are wrong on purpose or
// extra bytes follow, and the expected packet comes from the bytes present.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryDatagrams,
    testing::Values(
        // Dropped.
        DatagramCase{"wrong checksum", with_byte(sealed(REQUEST_PLAIN), 0, 0x01), std::nullopt,
                     "discovery checksum mismatch"},
        DatagramCase{"damaged first ciphertext block", with_byte(sealed(MESSAGE_PLAIN), 32, 0x80),
                     std::nullopt, "discovery checksum mismatch"},
        DatagramCase{"truncated block", without_last(sealed(REQUEST_PLAIN), 1), std::nullopt,
                     "AES-256-ECB: ciphertext of 31 bytes is not whole blocks"},
        DatagramCase{"shorter than checksum and one block", Bytes(47, 0), std::nullopt,
                     "discovery datagram of 47 bytes is too short"},
        DatagramCase{"empty", Bytes{}, std::nullopt, "discovery datagram of 0 bytes is too short"},
        DatagramCase{"bad padding", checksum_then(REQUEST_PLAIN, raw_block(Bytes(16, 0x00))),
                     std::nullopt, "AES-256-ECB: bad padding"},
        DatagramCase{"unknown packet id 5", sealed(plaintext(44, 5, 5, Bytes(24, 0), 1)),
                     std::nullopt, "discovery packet id 5 is unknown"},
        DatagramCase{"Ack one byte short", sealed(plaintext(43, 4, 5, Bytes(23, 0), 1)),
                     std::nullopt, "discovery Ack body is truncated"},
        DatagramCase{"Reliable without a nested header",
                     sealed(plaintext(63, 3, 5, Bytes(24 + 19, 0), 1)), std::nullopt,
                     "discovery Reliable body is truncated"},
        DatagramCase{"Reliable whose Message lacks its data length",
                     sealed(plaintext(72, 3, 5,
                                      reliable_body(6, 7, 8, plaintext(28, 2, 5, Bytes(8, 0))), 1)),
                     std::nullopt, "discovery Reliable body is truncated"},
        DatagramCase{
            "Reliable carrying a Reliable",
            sealed(plaintext(88, 3, 5, reliable_body(6, 7, 8, plaintext(44, 3, 5, Bytes(24, 0), 1)),
                             1)),
            std::nullopt, "discovery Reliable carries packet id 3 instead of a Message"},
        DatagramCase{"unknown packet id 65535", sealed(plaintext(20, 0xFFFF, 5, {})), std::nullopt,
                     "discovery packet id 65535 is unknown"},
        DatagramCase{"plaintext shorter than its header", sealed(Bytes(19, 0)), std::nullopt,
                     "discovery packet of 19 bytes is shorter than its header"},
        DatagramCase{"Response without its length", sealed(plaintext(22, 1, 5, {0x02, 0x00})),
                     std::nullopt, "discovery Response body is truncated"},
        DatagramCase{"Response that is not hex",
                     sealed(plaintext(26, 1, 5, response_body(2, "0g"))), std::nullopt,
                     "discovery Response is not hex"},
        DatagramCase{"Response with an odd number of digits",
                     sealed(plaintext(27, 1, 5, response_body(3, "07a"))), std::nullopt,
                     "discovery Response is not hex"},
        DatagramCase{"Message without its data length", sealed(plaintext(28, 2, 5, Bytes(8, 0))),
                     std::nullopt, "discovery Message body is truncated"},
        // Read, whatever the length fields say.
        DatagramCase{"length field 0", sealed(plaintext(0, 0, 5, {})),
                     DiscoveryPacket{5, DiscoveryRequest{}}},
        DatagramCase{"length field 65535", sealed(plaintext(0xFFFF, 0, 5, {})),
                     DiscoveryPacket{5, DiscoveryRequest{}}},
        DatagramCase{"reserved bytes set (reliable flag)", sealed(plaintext(20, 0, 5, {}, 1)),
                     DiscoveryPacket{5, DiscoveryRequest{}}},
        DatagramCase{"Request with trailing bytes", sealed(plaintext(20, 0, 5, Bytes(9, 0xEE))),
                     DiscoveryPacket{5, DiscoveryRequest{}}},
        DatagramCase{"Message that undercounts its text (the game caps it at 1140)",
                     sealed(plaintext(32 + 1140, 2, 9, message_body(10, 1140, LONG_TEXT))),
                     DiscoveryPacket{9, DiscoveryMessage{10, LONG_TEXT}}},
        DatagramCase{"Message that overcounts its text",
                     sealed(plaintext(50, 2, 9, message_body(10, 5000, "CANDIDATEADD 7 x"))),
                     DiscoveryPacket{9, DiscoveryMessage{10, "CANDIDATEADD 7 x"}}},
        DatagramCase{"Message with empty text (keep-alive)",
                     sealed(plaintext(32, 2, 9, message_body(10, 0, ""))),
                     DiscoveryPacket{9, DiscoveryMessage{10, ""}}},
        DatagramCase{"Response whose length undercounts, in upper case",
                     sealed(plaintext(30, 1, 5, response_body(2, "07AB10"))),
                     DiscoveryPacket{5, DiscoveryResponse{{0x07, 0xAB, 0x10}}}},
        DatagramCase{"Ack with flag 0 and trailing bytes",
                     sealed(plaintext(44, 4, 6, delivery(5, 7, 8) + Bytes(3, 0xEE))),
                     DiscoveryPacket{6, DiscoveryAck{5, 7, 8}}},
        DatagramCase{
            "Reliable with flag 0 whose lengths undercount its text",
            sealed(plaintext(20, 3, 9,
                             reliable_body(10, 11, 12,
                                           plaintext(32, 2, 99, message_body(10, 0, LONG_TEXT))))),
            DiscoveryPacket{9, DiscoveryReliable{.recipient = 10,
                                                 .nonce = 11,
                                                 .sequence = 12,
                                                 .message_sender = 99,
                                                 .message = {10, LONG_TEXT}}}},
        DatagramCase{"Response whose length overcounts",
                     sealed(plaintext(28, 1, 5, response_body(400, "07ab"))),
                     DiscoveryPacket{5, DiscoveryResponse{{0x07, 0xAB}}}}),
    NameByWhat{});

// 32 + 70000 = 70032 bytes is more than the 65535 a 16-bit length can hold. The writer refuses
// such a packet even though the length it declares for long texts is capped at 1172.
TEST(DiscoveryPlaintext, LongerThanTheLengthFieldIsAnError) {
  const DiscoveryPacket packet{1, DiscoveryMessage{2, std::string(70000, 'x')}};
  const auto plain = write_discovery_plaintext(packet);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().text(), "discovery packet of 70032 bytes is too long");
}

} // namespace
} // namespace tesk::proto
