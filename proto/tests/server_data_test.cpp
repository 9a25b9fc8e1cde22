// ServerData: the captured v7 record and Pumpkin's v6 one, version 4, extremes, broken records.
#include "tesk/proto/server_data.hpp"

#include "hex.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tesk::proto {
namespace {

// From an official dedicated server 1.26.51.1 (transport nethernet, offline).
constexpr std::string_view CAPTURED_V7 =
    "0712707269736d6172696e652d6861726e657373a22207312e32362e35310d426564726f636b206c6576656c0014"
    "0000000001103161633565343831393932633235613008";

// Written by Pumpkin as the 1.26.40 format.
constexpr std::string_view PUMPKIN_V6 =
    "0610446564696361746564205365727665720e4372656174697665206c6576656c02000000000a00000000000001"
    "10396262363462636631343732376264620408";

// Checks the named fields first, so a failure points to one of them, and then encodes the result
// again to prove that no byte was lost or written differently.
TEST(ServerData, CapturedVersion7DecodesFieldByFieldAndReencodesByteForByte) {
  const auto bytes = from_hex(CAPTURED_V7);
  // Guards the constant itself: a digit lost while editing the hex would fail here rather than as
  // a puzzling decode error.
  ASSERT_EQ(bytes.size(), 69U);
  const auto data = decode_server_data(bytes);
  ASSERT_TRUE(data.has_value()) << data.error().text();
  EXPECT_EQ(data->version, 7);
  EXPECT_EQ(data->server_name, "prismarine-harness");
  EXPECT_EQ(data->protocol, 2193);
  // Stored as a zigzag varint, bytes a2 22: 0x22 + (0x22 << 7) = 4386, and half of that is 2193.
  EXPECT_EQ(data->game_version, "1.26.51");
  EXPECT_EQ(data->level_name, "Bedrock level");
  EXPECT_EQ(data->players, 0);
  // The byte is 0x14, which is 20 and decodes to 10 by the same zigzag rule. Version 7 stores this
  // count as a varint, where version 6 uses four bytes.
  EXPECT_EQ(data->max_players, 10);
  EXPECT_EQ(data->game_type, 0);
  EXPECT_FALSE(data->editor);
  EXPECT_FALSE(data->hardcore);
  EXPECT_FALSE(data->accepts_online_auth);
  EXPECT_TRUE(data->accepts_self_signed_auth);
  EXPECT_EQ(data->nonce, "1ac5e481992c25a0");
  EXPECT_EQ(data->connection_type, 4);
  EXPECT_EQ(data->transport_layer, 0); // version 7 has none
  EXPECT_EQ(to_hex(encode_server_data(*data)), CAPTURED_V7);
}

// Version 6 goes from the server name straight to the level name, with no protocol or game version
// between them, and writes the player counts as little-endian i32: 0a 00 00 00 is 10.
TEST(ServerData, PumpkinVersion6Decodes) {
  const auto data = decode_server_data(from_hex(PUMPKIN_V6));
  ASSERT_TRUE(data.has_value()) << data.error().text();
  // Fields not set below keep their defaults, and comparing the whole struct proves that the
  // decoder left those alone too.
  ServerData expected;
  expected.version = 6;
  expected.server_name = "Dedicated Server";
  expected.level_name = "Creative level";
  expected.game_type = 1;
  expected.max_players = 10;
  expected.accepts_self_signed_auth = true;
  expected.nonce = "9bb64bcf14727bdb";
  expected.transport_layer = 2;
  expected.connection_type = 4;
  EXPECT_EQ(*data, expected);
}

// The last two fields are optional as a pair in this version: a record may stop before both, but
// one that stops between them is an error, as the broken records below show.
TEST(ServerData, Version4WithAndWithoutItsLastTwoFields) {
  // u8-length strings, game type 1 as (1<<1), i32 players 3 / 8, editor, hardcore.
  const std::string head = "04"
                           "03535256"
                           "05576f726c64"
                           "02"
                           "03000000"
                           "08000000"
                           "00"
                           "01";
  ServerData expected;
  expected.version = 4;
  expected.server_name = "SRV";
  expected.level_name = "World";
  expected.game_type = 1;
  expected.players = 3;
  expected.max_players = 8;
  expected.hardcore = true;
  // The record ends right after the hardcore byte, so the transport layer and connection type must
  // stay at their defaults.
  auto short_form = decode_server_data(from_hex(head));
  ASSERT_TRUE(short_form.has_value()) << short_form.error().text();
  EXPECT_EQ(*short_form, expected);

  // The transport layer is written first: 04 decodes to 2, then 08 to 4.
  expected.transport_layer = 2;
  expected.connection_type = 4;
  auto full = decode_server_data(from_hex(head + "0408"));
  ASSERT_TRUE(full.has_value()) << full.error().text();
  EXPECT_EQ(*full, expected);
}

// Uses values at the edges of the encoding. Zigzag maps the largest i32 to 4294967294 and the
// smallest to 4294967295, which both need five varint bytes, while -1 becomes 1.
TEST(ServerData, EncodesExtremesAndLongStringsThatDecodeBack) {
  const ServerData data{.server_name = std::string(300, 'n'), // two-byte varint length
                        .protocol = std::numeric_limits<std::int32_t>::max(),
                        .game_version = "",
                        .level_name = "\xc3\xa9t\xc3\xa9",
                        .game_type = -1,
                        .players = std::numeric_limits<std::int32_t>::min(),
                        .max_players = 64,
                        .editor = true,
                        .hardcore = true,
                        .accepts_online_auth = true,
                        .nonce = "00000000000000ff",
                        .connection_type = 4};
  const auto bytes = encode_server_data(data);
  // Byte 0 is the version, so the name's length starts at byte 1. Lengths are plain varints
  // without zigzag: 300 is 2 * 128 + 44, giving 44 | 0x80 = 0xAC and then 2.
  EXPECT_EQ(bytes[1], 0xAC); // 300 = 0b10'0101100
  EXPECT_EQ(bytes[2], 0x02);
  const auto back = decode_server_data(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, data);
}

TEST(ServerData, BrokenRecordsAreErrorsThatNameTheField) {
  struct Case {
    const char* what;
    std::string hex;
    const char* error;
  };
  // A std::string copy, so that rows can cut it with substr. Offsets count hex digits, two for
  // each byte.
  const std::string v7(CAPTURED_V7);
  // The protocol cut keeps 2 digits of version, 38 of name (a length byte and 18 characters) and 2
  // of the varint, whose a2 announces another byte. A fifth varint byte has room for bits 28 to
  // 31, so 0x10 would set bit 32 and is refused, as is a sixth byte. In version 6, 96 digits are
  // 48 bytes, which ends after the nonce's length and its first character.
  const Case cases[] = {
      {"empty", "", "ServerData is empty"},
      {"version 5", "05", "ServerData version 5 is not supported"},
      {"version 8", "08" + v7.substr(2), "ServerData version 8 is not supported"},
      {"only the version", "07", "ServerData version 7 ends inside the server name"},
      {"name longer than the record", "0712707269",
       "ServerData version 7 ends inside the server name"},
      {"cut inside the protocol varint", v7.substr(0, 2 + 38 + 2),
       "ServerData version 7 ends inside the protocol"},
      {"varint of six bytes",
       "07"
       "00"
       "ffffffffff01",
       "ServerData version 7 ends inside the protocol"},
      {"fifth varint byte above four bits",
       "07"
       "00"
       "ffffffff10",
       "ServerData version 7 ends inside the protocol"},
      {"cut before the connection type", v7.substr(0, v7.size() - 2),
       "ServerData version 7 ends inside the connection type"},
      {"version 6 cut inside the nonce", std::string(PUMPKIN_V6).substr(0, 96),
       "ServerData version 6 ends inside the nonce"},
      {"version 4 cut inside the players",
       "04"
       "00"
       "00"
       "00"
       "0300",
       "ServerData version 4 ends inside the players"},
      {"version 4 with a transport layer but no connection type",
       "04"
       "00"
       "00"
       "00"
       "00000000"
       "00000000"
       "00"
       "00"
       "04",
       "ServerData version 4 ends inside the connection type"},
  };
  for (const auto& c : cases) {
    const auto data = decode_server_data(from_hex(c.hex));
    // The label tells which row failed, and stopping here keeps error() from being called on a
    // decoded record.
    ASSERT_FALSE(data.has_value()) << c.what;
    EXPECT_EQ(data.error().text(), c.error) << c.what;
  }
}

// Tries the lengths 0 to 68 of the 69-byte record. Version 7 therefore has no optional tail:
// leaving out even the final connection type is an error, unlike in version 4.
TEST(ServerData, EveryCutOfTheCaptureFailsCleanly) {
  const auto bytes = from_hex(CAPTURED_V7);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const auto data = decode_server_data(std::span(bytes).first(size));
    EXPECT_FALSE(data.has_value()) << size;
  }
}

} // namespace
} // namespace tesk::proto
