/*
 * Checks the bytes of the unconnected ping and the reading of the pong that answers it.
 * `make_pong` builds datagrams field by field, and the tests shorten, alter or extend them before
 * passing them to `decode_unconnected_pong` or `pong_status`. The decoder has three outcomes: a
 * foreign datagram is `NotAPong`, a pong with an unusable status is a `PongError`, and the rest is
 * a `Pong` with its parsed MOTD. `pong_status` answers a narrower question, whether a pong brings
 * a status at all, without judging that status.
 */
#include "tesk/proto/offline.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tesk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of the value, highest first: 0x0102 with 2 bytes gives 01, then 02.
// The count must not exceed 8, since a shift by 64 bits or more is undefined.
void append_big_endian(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// No byte repeats within or between the two constants, so a wrong byte order or swapped fields
// would change the decoded values.
constexpr std::uint64_t TIME = 0x0102030405060708;
constexpr std::uint64_t SERVER_GUID = 0x1112131415161718;

// An unconnected pong as a server sends it; `declared` overrides the status length field.
Bytes make_pong(std::string_view status, std::optional<std::uint16_t> declared = std::nullopt,
                std::string_view trailing = {}, std::uint64_t time = TIME) {
  // The id is at offset 0, the time at 1, the server GUID at 9, the magic at 17, the status length
  // at 33 and the status at 35. Tests below rely on these offsets.
  Bytes out{0x1C};
  append_big_endian(out, time, 8);
  append_big_endian(out, SERVER_GUID, 8);
  out.insert(out.end(), OFFLINE_MAGIC.begin(), OFFLINE_MAGIC.end());
  // Without `declared` this is the true size of the status. The cast keeps 16 bits, so a default
  // length is right up to 65535 bytes.
  append_big_endian(out, declared.value_or(static_cast<std::uint16_t>(status.size())), 2);
  out.insert(out.end(), status.begin(), status.end());
  // These bytes are not counted in the length, which makes them padding after the status.
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

constexpr std::string_view STATUS =
    "MCPE;Dedicated Server;686;1.21.2;3;10;11993382739493834214;Bedrock level;Survival;1;19132;"
    "19133;";

TEST(EncodeUnconnectedPing, TimeZeroAndProbeGuid) {
  // The GUID follows the magic in a ping, while in a pong it comes before it. The last eight bytes
  // are `PROBE_GUID`, which spells ASCII text.
  const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // id, time
                          0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,       // magic
                          0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78,       //
                          't',  'e',  's',  'k',  'r',  'o',  'u',  't'};
  EXPECT_EQ(encode_unconnected_ping(0, PROBE_GUID), expected);
}

TEST(EncodeUnconnectedPing, WritesTimeAndGuidBigEndian) {
  const Bytes ping = encode_unconnected_ping(0x0102030405060708, 0xA1A2A3A4A5A6A7A8);
  ASSERT_EQ(ping.size(), UNCONNECTED_PING_SIZE);
  EXPECT_EQ(Bytes(ping.begin() + 1, ping.begin() + 9),
            (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
  // The GUID starts at 25: one byte of id, eight of time and sixteen of magic come before it.
  EXPECT_EQ(Bytes(ping.begin() + 25, ping.end()),
            (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
}

TEST(DecodeUnconnectedPong, ReadsTimeGuidAndStatus) {
  const auto decoded = decode_unconnected_pong(make_pong(STATUS));
  const auto* pong = std::get_if<Pong>(&decoded);
  // `get_if` gives null when the variant holds another outcome, so this has to stop the test
  // before `pong` is used.
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->time, TIME);
  EXPECT_EQ(pong->server_guid, SERVER_GUID);
  EXPECT_EQ(pong->motd, *Motd::parse(STATUS));
}

// A pong of exactly `size` bytes (no status) with byte `at` changed to `value`.
Bytes damaged(std::size_t size, std::size_t at, std::uint8_t value) {
  // A pong with an empty status is 35 bytes: 33 of header and 2 of length. Resizing to 34 cuts
  // into the length, and a larger size adds zeros.
  Bytes bytes = make_pong("");
  bytes.resize(size, 0);
  // A position past the end leaves the bytes unchanged, so the caller must pick one inside `size`
  // for the damage to take effect.
  if (at < bytes.size()) bytes[at] = value;
  return bytes;
}

struct ForeignCase {
  const char* what;
  Bytes datagram;
};

class DecodeForeignDatagram : public testing::TestWithParam<ForeignCase> {};

TEST_P(DecodeForeignDatagram, IsNotAPong) {
  EXPECT_TRUE(std::holds_alternative<NotAPong>(decode_unconnected_pong(GetParam().datagram)));
}

// The list is built by a function because one case is added for each byte of the magic.
std::vector<ForeignCase> foreign_datagrams() {
  std::vector<ForeignCase> cases = {
      {"empty", {}},
      {"one byte", {0x1C}},
      {"34 bytes with id and magic", damaged(34, 0, 0x1C)},
      {"id 1D", damaged(35, 0, 0x1D)},
      {"unconnected ping", encode_unconnected_ping(0, PROBE_GUID)},
  };
  Bytes ping_sized = encode_unconnected_ping(0, PROBE_GUID);
  // At 40 bytes the ping is longer than the shortest full pong, so its size alone cannot be the
  // reason for turning it down.
  ping_sized.resize(40, 0);
  cases.push_back({"ping padded to 40 bytes", ping_sized});
  // The magic starts at offset 17. Inverting all bits gives a byte that surely differs from the
  // original, and each case changes a single byte, so a decoder that compares just part of the
  // magic fails.
  for (std::size_t i = 0; i < OFFLINE_MAGIC.size(); ++i) {
    cases.push_back(
        {"magic byte changed", damaged(35, 17 + i, static_cast<std::uint8_t>(~OFFLINE_MAGIC[i]))});
  }
  return cases;
}

// No name generator is given here: the magic cases share one `what`, and GoogleTest needs distinct
// names, so the default numbering is used.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeForeignDatagram, testing::ValuesIn(foreign_datagrams()));

struct ErrorCase {
  const char* what;
  Bytes datagram;
  std::string message;
};

class DecodeBrokenPong : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeBrokenPong, ReportsTheMessage) {
  const auto decoded = decode_unconnected_pong(GetParam().datagram);
  const auto* error = std::get_if<PongError>(&decoded);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, GetParam().message);
}

// The declared length is checked against the datagram before the status is parsed. "E;N;7;V;;" has
// 9 bytes, which makes 35 + 9 = 44, so declaring 10 overruns by one. The last two cases show that
// the parser gets the text after invalid UTF-8 was replaced, and that trailing bytes do not add
// fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBrokenPong,
    testing::Values(
        ErrorCase{"empty status", make_pong(""), "MOTD has 1 fields, need at least 6: "},
        ErrorCase{"declares 10 in 44 bytes", make_pong("E;N;7;V;;", 10),
                  "MOTD length 10 overruns 44 byte datagram"},
        ErrorCase{"declares 65535", make_pong("abc", 65535),
                  "MOTD length 65535 overruns 38 byte datagram"},
        ErrorCase{"declares 1 in 35 bytes", make_pong("", 1),
                  "MOTD length 1 overruns 35 byte datagram"},
        ErrorCase{"five fields", make_pong("MCPE;name;686;1.21.2;3"),
                  "MOTD has 5 fields, need at least 6: MCPE;name;686;1.21.2;3"},
        ErrorCase{"message shows the repaired text", make_pong("a;\xFF\xC3"),
                  "MOTD has 2 fields, need at least 6: a;\xEF\xBF\xBD\xEF\xBF\xBD"},
        ErrorCase{"only the declared bytes count", make_pong("a;b", std::nullopt, ";c;d;e;f"),
                  "MOTD has 2 fields, need at least 6: a;b"}),
    NameByWhat{});

// The counterpart to the overrun of one byte: 9 declared bytes end exactly at byte 44, which is
// allowed. The five semicolons give the six fields a MOTD needs.
TEST(DecodeUnconnectedPong, DeclaredLengthFillingTheDatagramIsParsed) {
  const Bytes datagram = make_pong("E;N;7;V;;");
  ASSERT_EQ(datagram.size(), 44U);
  const auto decoded = decode_unconnected_pong(datagram);
  const auto* pong = std::get_if<Pong>(&decoded);
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->motd.name, "N");
  EXPECT_EQ(pong->motd.protocol, 7U);
}

TEST(DecodeUnconnectedPong, IgnoresBytesAfterTheStatus) {
  const auto plain = decode_unconnected_pong(make_pong(STATUS));
  // The third text is given its length because it ends in a zero byte, which would otherwise end
  // the string early. The semicolons would show up as extra fields if they were read as status.
  for (const std::string& trailing : {std::string("x"), std::string(";;;;;;;"),
                                      std::string("\xFF\xFE\x00", 3), std::string(500, '\0')}) {
    const auto padded = decode_unconnected_pong(make_pong(STATUS, std::nullopt, trailing));
    ASSERT_TRUE(std::holds_alternative<Pong>(padded));
    EXPECT_EQ(padded, plain);
  }
}

TEST(DecodeUnconnectedPong, ReplacesInvalidUtf8InTheStatus) {
  // The digit 1 is written as `\x31` because a plain 1 after `\xC0` would be taken as part of that
  // escape. Just the C0 byte is replaced, so the players field becomes a replacement character
  // followed by 1.
  const auto decoded = decode_unconnected_pong(make_pong("MCPE;Caf\xFF\xE9 ;686;1.21;\xC0\x31;2"));
  const auto* pong = std::get_if<Pong>(&decoded);
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->motd.name, "Caf\xEF\xBF\xBD\xEF\xBF\xBD ");
  EXPECT_EQ(pong->motd.players, 0U); // a replaced byte inside a number makes it unusable
  EXPECT_EQ(pong->motd.max_players, 2U);
}

TEST(DecodeUnconnectedPong, AnyTimeDecodesTheSame) {
  for (const std::uint64_t stamp : {std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max()}) {
    const auto decoded = decode_unconnected_pong(make_pong(STATUS, std::nullopt, {}, stamp));
    const auto* pong = std::get_if<Pong>(&decoded);
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->time, stamp);
    EXPECT_EQ(pong->motd.name, "Dedicated Server");
  }
}

// A server with its LAN visibility off sends the pong's header alone, or a status of length 0.
TEST(PongStatus, TellsABarePongFromOneWithAStatusAndFromForeignDatagrams) {
  const Bytes with_status = make_pong(STATUS);
  // 33 bytes end right after the magic, before the status length.
  const Bytes header(with_status.begin(), with_status.begin() + 33);
  Bytes wrong_id = with_status;
  wrong_id[0] = 0x1D;
  Bytes wrong_magic = header;
  // Offset 20 lies inside the magic, which spans 17 to 32, and flipping one bit is enough to make
  // it wrong.
  wrong_magic[20] ^= 0x01U;
  struct Case {
    const char* what;
    Bytes datagram;
    PongStatus expected;
  };
  // A valid header is `bare` when the length field is missing, incomplete or 0, even if more bytes
  // follow. Any other length makes it `present`, whether or not the status fits the datagram or
  // parses; those faults are left to the decoder.
  const std::vector<Case> cases = {
      {"empty datagram", {}, PongStatus::not_a_pong},
      {"header cut short", Bytes(header.begin(), header.end() - 1), PongStatus::not_a_pong},
      {"header alone (33 bytes)", header, PongStatus::bare},
      {"header and half a length", Bytes(with_status.begin(), with_status.begin() + 34),
       PongStatus::bare},
      {"status length 0", make_pong(""), PongStatus::bare},
      {"status length 0 with trailing bytes", make_pong("", std::nullopt, "xyz"), PongStatus::bare},
      {"a status", with_status, PongStatus::present},
      {"a status too short to parse", make_pong("MCPE;x"), PongStatus::present},
      {"a length beyond the datagram", make_pong("", 10), PongStatus::present},
      {"bare header with another id", Bytes(wrong_id.begin(), wrong_id.begin() + 33),
       PongStatus::not_a_pong},
      {"bare header with a wrong magic", wrong_magic, PongStatus::not_a_pong},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pong_status(c.datagram), c.expected) << c.what;
}

// The decoder splits what `pong_status` calls bare: 33 bytes of header are `NotAPong`, and a
// length of 0 is a `PongError` from the MOTD parser. Code that wants to recognise a bare pong has
// to ask `pong_status`.
TEST(PongStatus, TheDecoderStillSaysWhatItSaidOfABarePong) {
  const Bytes with_status = make_pong(STATUS);
  EXPECT_EQ(decode_unconnected_pong(Bytes(with_status.begin(), with_status.begin() + 33)),
            PongDecoding(NotAPong{}));
  EXPECT_EQ(decode_unconnected_pong(make_pong("")),
            PongDecoding(PongError{"MOTD has 1 fields, need at least 6: "}));
}

} // namespace
} // namespace tesk::proto
