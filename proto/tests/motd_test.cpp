/*
 * Checks how a status text split at semicolons becomes a `Motd`, and how a display name is drawn
 * from it. At least six fields are required; later ones take defaults when missing, while a number
 * field that is present but unusable gives 0. Text fields are kept as they came, and numbers are
 * trimmed, parsed as 64 bits and then narrowed to the width of their member. For the number table,
 * `status_with` puts one text into an otherwise valid status, `Motd::parse` reads it, and
 * `number_at` fetches the member for the same position.
 */
#include "tesk/proto/motd.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace tesk::proto {
namespace {

// The final semicolon opens an empty thirteenth field, which the parser ignores. The ports 19134
// and 19135 differ from the default 19132, so a default cannot pass for a parsed port.
constexpr const char* BEDROCK_STATUS =
    "MCPE;Dedicated Server;686;1.21.2;3;10;11993382739493834214;Bedrock level;Creative;1;19134;"
    "19135;";

TEST(MotdParse, ReadsEveryFieldOfADedicatedServerStatus) {
  const auto motd = Motd::parse(BEDROCK_STATUS);
  ASSERT_TRUE(motd.has_value()) << motd.error();
  Motd expected;
  expected.edition = "MCPE";
  expected.name = "Dedicated Server";
  expected.protocol = 686;
  expected.version = "1.21.2";
  expected.players = 3;
  expected.max_players = 10;
  // The value is above the largest signed 64 bit number, so it also shows that the id is read as
  // unsigned.
  expected.server_id = 11993382739493834214ULL;
  expected.level_name = "Bedrock level";
  expected.game_mode = "Creative";
  expected.game_mode_id = 1;
  expected.port_v4 = 19134;
  expected.port_v6 = 19135;
  expected.port_v4_value = 19134;
  EXPECT_EQ(*motd, expected);
}

struct TooFewFields {
  const char* what;
  std::string text;
  // The complete error text, including the quoted input.
  std::string message;
};

class MotdFieldCount : public testing::TestWithParam<TooFewFields> {};

TEST_P(MotdFieldCount, FailsWithTheCountAndTheWholeText) {
  const auto motd = Motd::parse(GetParam().text);
  ASSERT_FALSE(motd.has_value());
  EXPECT_EQ(motd.error(), GetParam().message);
}

// The count is the number of semicolons plus one, so an empty text has one field and ";;;;" has
// five. The last case holds "{}" and "%s", which would come out changed if the input were used as
// a format string, and 300 letters, which would expose any shortening.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotdFieldCount,
    testing::Values(
        TooFewFields{"empty text is one field", "", "MOTD has 1 fields, need at least 6: "},
        TooFewFields{"four semicolons", "MCPE;name;686;1.21.2;3",
                     "MOTD has 5 fields, need at least 6: MCPE;name;686;1.21.2;3"},
        TooFewFields{"only separators", ";;;;", "MOTD has 5 fields, need at least 6: ;;;;"},
        TooFewFields{"no semicolon", "Dedicated Server",
                     "MOTD has 1 fields, need at least 6: Dedicated Server"},
        TooFewFields{"text quoted unshortened and unformatted",
                     " MCPE ;{} %s;" + std::string(300, 'x') + ";\xEF\xBF\xBD",
                     "MOTD has 4 fields, need at least 6:  MCPE ;{} %s;" + std::string(300, 'x') +
                         ";\xEF\xBF\xBD"}),
    NameByWhat{});

// The status grows from the six required fields to all twelve. Each round checks every optional
// member, so a field that is added must not disturb those still missing.
TEST(MotdParse, MissingOptionalFieldsTakeTheirDefaults) {
  // From the seventh field on, each value differs from the default of its member, so the two
  // outcomes cannot be confused.
  const std::array<std::string, 12> fields = {"MCPE", "n",   "1",        "v", "2",     "3",
                                              "77",   "lvl", "Creative", "5", "19200", "19300"};
  for (std::size_t count = 6; count <= fields.size(); ++count) {
    std::string text = fields[0];
    // The separator goes before each field and not after it. A trailing semicolon would add an
    // empty field, and an empty number is 0 where a missing one takes its default.
    for (std::size_t i = 1; i < count; ++i)
      text += ";" + fields[i];
    SCOPED_TRACE(text);
    const auto motd = Motd::parse(text);
    ASSERT_TRUE(motd.has_value()) << motd.error();
    EXPECT_EQ(motd->max_players, 3U);
    // Positions count from 0, so the field at position 6 exists once `count` is above 6. The lines
    // below follow the same pattern.
    EXPECT_EQ(motd->server_id, count > 6 ? 77U : 0U);
    EXPECT_EQ(motd->level_name, count > 7 ? "lvl" : "");
    EXPECT_EQ(motd->game_mode, count > 8 ? "Creative" : "Survival");
    EXPECT_EQ(motd->game_mode_id, count > 9 ? 5U : 0U);
    EXPECT_EQ(motd->port_v4, count > 10 ? 19200U : 19132U);
    EXPECT_EQ(motd->port_v4_value, count > 10 ? 19200U : 19132U);
    // The IPv6 port has the same default as the IPv4 port, 19132.
    EXPECT_EQ(motd->port_v6, count > 11 ? 19300U : 19132U);
  }
}

// `port_v4` holds the low 16 bits and `port_v4_value` the full number, so a caller can tell that a
// port was out of range. The field "85668" gives 85668 - 65536 = 20132 in the first and 85668 in
// the second. A text that is no number, or needs more than 64 bits, gives 0 in both.
TEST(MotdParse, TheIPv4PortIsAlsoKeptBeforeNarrowing) {
  struct Case {
    std::string field;
    std::uint16_t port_v4;
    std::uint64_t value;
  };
  for (const Case& c :
       {Case{"19134", 19134, 19134}, Case{" +65535 ", 65535, 65535}, Case{"65536", 0, 65536},
        Case{"70000", 4464, 70000}, Case{"85668", 20132, 85668},
        Case{"18446744073709551615", 65535, 18446744073709551615ULL},
        Case{"18446744073709551616", 0, 0}, Case{"x", 0, 0}, Case{"", 0, 0}}) {
    const auto motd = Motd::parse("MCPE;n;1;v;2;3;4;l;m;5;" + c.field + ";6");
    ASSERT_TRUE(motd.has_value()) << motd.error();
    EXPECT_EQ(motd->port_v4, c.port_v4) << "field '" << c.field << "'";
    EXPECT_EQ(motd->port_v4_value, c.value) << "field '" << c.field << "'";
  }
}

// Five semicolons make six fields, just enough to parse. The sixth is empty, so `max_players` is
// 0.
TEST(MotdParse, FinalSemicolonMakesAnEmptySixthField) {
  const auto motd = Motd::parse("MCPE;name;686;1.21.2;3;");
  ASSERT_TRUE(motd.has_value()) << motd.error();
  EXPECT_EQ(motd->players, 3U);
  EXPECT_EQ(motd->max_players, 0U);
}

// The text has eleven semicolons and so twelve fields, the last two empty. Both ports are present,
// so they become 0 and not the default 19132.
TEST(MotdParse, PresentButEmptyPortsAreZero) {
  const auto motd = Motd::parse("MCPE;name;686;1.21.2;3;10;5;level;Creative;1;;");
  ASSERT_TRUE(motd.has_value()) << motd.error();
  EXPECT_EQ(motd->port_v4, 0U);
  EXPECT_EQ(motd->port_v6, 0U);
}

TEST(MotdParse, FieldsAfterTheTwelfthAreIgnored) {
  const auto twelve = Motd::parse(BEDROCK_STATUS);
  // The constant already ends in a semicolon, so "extra" starts the thirteenth field and does not
  // extend the IPv6 port.
  const auto more = Motd::parse(std::string(BEDROCK_STATUS) + "extra;7;;x");
  ASSERT_TRUE(twelve.has_value());
  ASSERT_TRUE(more.has_value());
  EXPECT_EQ(*more, *twelve);
}

// Blanks, quotes and the no-break space stay in the text fields, while the number " 1 " is trimmed
// before it is read. A backslash does not escape the semicolon after it: it is the whole level
// name.
TEST(MotdParse, TextFieldsAreVerbatim) {
  const auto motd =
      Motd::parse(" MCPE ;\t\"Quoted\" \u00A0; 1 ; 1.21.2 ;0;0;0;\\;level;;\"19132\";;x");
  ASSERT_TRUE(motd.has_value()) << motd.error();
  EXPECT_EQ(motd->edition, " MCPE ");
  EXPECT_EQ(motd->name, "\t\"Quoted\" \u00A0");
  EXPECT_EQ(motd->protocol, 1U);
  EXPECT_EQ(motd->version, " 1.21.2 ");
  EXPECT_EQ(motd->level_name, "\\");
  EXPECT_EQ(motd->game_mode, "level");
  EXPECT_EQ(motd->port_v4, 0U); // quotes make a number unusable
}

// One number field's text and the value it must give.
struct NumberCase {
  const char* what;
  // Zero-based index of the field, understood alike by `status_with` and `number_at`.
  std::size_t position;
  std::string text;
  // 64 bits wide so that it can hold the expected value of any number field, narrow or not.
  std::uint64_t expected;
};

// A twelve-field status string with `text` at `position`.
std::string status_with(std::size_t position, const std::string& text) {
  std::array<std::string, 12> fields = {"MCPE", "n", "1", "v", "2", "3",
                                        "4",    "l", "m", "5", "6", "7"};
  // `at` throws for a position above 11. The text must hold no semicolon, or the fields after it
  // would shift.
  fields.at(position) = text;
  std::string status;
  for (const std::string& field : fields)
    status += field + ";";
  // Drops the separator after the last field, leaving exactly twelve fields. An empty `text` at
  // position 11 is then still a present, empty field.
  status.pop_back();
  return status;
}

// Narrow members are widened on return, so one comparison serves them all. The positions of text
// fields have no case here.
std::uint64_t number_at(const Motd& motd, std::size_t position) {
  switch (position) {
  case 2:
    return motd.protocol;
  case 4:
    return motd.players;
  case 5:
    return motd.max_players;
  case 6:
    return motd.server_id;
  case 9:
    return motd.game_mode_id;
  case 10:
    return motd.port_v4;
  case 11:
    return motd.port_v6;
  default:
    // This marks the test as failed without leaving the function, so the 0 returned next cannot
    // pass as a match for an expected 0.
    ADD_FAILURE() << "no number field at " << position;
    return 0;
  }
}

class MotdNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(MotdNumber, FollowsTheNumberRule) {
  const NumberCase& c = GetParam();
  const auto motd = Motd::parse(status_with(c.position, c.text));
  ASSERT_TRUE(motd.has_value()) << motd.error();
  EXPECT_EQ(number_at(*motd, c.position), c.expected);
}

// These must stay in step with the cases of `number_at` and with the field order in `status_with`.
constexpr std::size_t PROTOCOL = 2, PLAYERS = 4, MAX_PLAYERS = 5, SERVER_ID = 6, GAME_MODE_ID = 9,
                      PORT_V4 = 10, PORT_V6 = 11;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// A usable number is ASCII digits with at most one plus before them and Unicode white space around
// them. Anything else gives 0, as does a value beyond 64 bits; 99999999999999999999 shows that it
// is refused, since wrapping would leave a nonzero rest. A value within 64 bits is then reduced to
// the width of its member: 4294967297 becomes 1 in 32 bits, 70000 becomes 4464 in 16 bits and 300
// becomes 44 in 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotdNumber,
    testing::Values(
        NumberCase{"plain", PLAYERS, "42", 42}, NumberCase{"blanks around", PLAYERS, " 42 ", 42},
        NumberCase{"plus sign", PLAYERS, "+42", 42},
        NumberCase{"leading zeros", MAX_PLAYERS, "00042", 42},
        NumberCase{"tab and no break space", PLAYERS, "\t42\u00A0", 42},
        NumberCase{"ideographic space and paragraph separator", PROTOCOL, "\u300042\u2029", 42},
        NumberCase{"white space then plus", PLAYERS, " +42", 42},
        NumberCase{"empty", PLAYERS, "", 0}, NumberCase{"only blanks", PLAYERS, "  ", 0},
        NumberCase{"lone plus", PLAYERS, "+", 0}, NumberCase{"lone minus", PLAYERS, "-", 0},
        NumberCase{"minus one", PLAYERS, "-1", 0}, NumberCase{"minus zero", PLAYERS, "-0", 0},
        NumberCase{"two plus signs", PLAYERS, "++1", 0},
        NumberCase{"plus then blank", PLAYERS, "+ 1", 0},
        NumberCase{"blank inside", PLAYERS, "4 2", 0}, NumberCase{"hex", PLAYERS, "0x10", 0},
        NumberCase{"exponent", PLAYERS, "1e3", 0}, NumberCase{"decimal point", PLAYERS, "4.0", 0},
        NumberCase{"trailing letter", PLAYERS, "42a", 0},
        NumberCase{"arabic indic digits", PLAYERS, "\u0664\u0662", 0},
        NumberCase{"fullwidth digits", PLAYERS, "\uFF14\uFF12", 0},
        NumberCase{"zero width space is no white space", PLAYERS, "42\u200B", 0},
        NumberCase{"replacement character", PLAYERS, "4\uFFFD", 0},
        NumberCase{"largest 64 bit value", SERVER_ID, "18446744073709551615", U64_MAX},
        NumberCase{"largest with leading zeros", SERVER_ID, "0018446744073709551615", U64_MAX},
        NumberCase{"one past 64 bits", SERVER_ID, "18446744073709551616", 0},
        NumberCase{"far past 64 bits", SERVER_ID, "99999999999999999999", 0},
        NumberCase{"past 64 bits in a 32 bit field", PLAYERS, "18446744073709551616", 0},
        NumberCase{"32 bit field modulo", PLAYERS, "4294967297", 1},
        NumberCase{"32 bit field largest", MAX_PLAYERS, "4294967295", 4294967295},
        NumberCase{"32 bit field from 64 bit max", PROTOCOL, "18446744073709551615", 4294967295},
        NumberCase{"port modulo", PORT_V4, "70000", 4464},
        NumberCase{"port 65536", PORT_V6, "65536", 0},
        NumberCase{"unusable port is zero", PORT_V4, "x", 0},
        NumberCase{"game mode id modulo", GAME_MODE_ID, "300", 44},
        NumberCase{"game mode id 256", GAME_MODE_ID, "256", 0}),
    NameByWhat{});

struct DisplayCase {
  const char* what;
  std::string name;
  std::string shown;
};

class MotdDisplayName : public testing::TestWithParam<DisplayCase> {};

// The second check makes sure that `display_name` works on a copy: the stored name must keep its
// blanks and quotes.
TEST_P(MotdDisplayName, TrimsAndRemovesOnePairOfQuotes) {
  Motd motd;
  motd.name = GetParam().name;
  EXPECT_EQ(motd.display_name(), GetParam().shown);
  EXPECT_EQ(motd.name, GetParam().name);
}

// White space is trimmed first, then one pair of double quotes is removed if both ends have one.
// Nothing is trimmed after that, so blanks inside the quotes survive. A lone quote character is
// not a pair and stays, while two quotes leave an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotdDisplayName,
    testing::Values(DisplayCase{"plain", "Dedicated Server", "Dedicated Server"},
                    DisplayCase{"empty", "", ""},
                    DisplayCase{"blanks and quotes", " \"abc\" ", "abc"},
                    DisplayCase{"unicode white space", "\u3000\"abc\"\u00A0\t", "abc"},
                    DisplayCase{"single quote character", "\"", "\""},
                    DisplayCase{"blank single quote character", " \" ", "\""},
                    DisplayCase{"two quotes", "\"\"", ""},
                    DisplayCase{"quote at start only", "\"abc", "\"abc"},
                    DisplayCase{"quote at end only", "abc\"", "abc\""},
                    DisplayCase{"no second trim", "\" abc \"", " abc "},
                    DisplayCase{"one pair only", "\"\"abc\"\"", "\"abc\""},
                    DisplayCase{"apostrophes kept", "'abc'", "'abc'"},
                    DisplayCase{"inner blanks kept", " a  b ", "a  b"}),
    NameByWhat{});

} // namespace
} // namespace tesk::proto
