// The signal text: a table of texts that parse or fail, formatting, error codes.
#include "tesk/proto/signal.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tesk::proto {
namespace {

// One text with the outcome expected from it.
struct SignalCase {
  const char* what;
  std::string text;
  // Chooses the branch of the test: a value means that the text must parse to exactly this signal.
  std::optional<Signal> signal; // or the error below
  std::string error = "";
};

class SignalText : public testing::TestWithParam<SignalCase> {};

// Compares type, id and data together on success, and the full message on failure. The ASSERTs
// protect the dereference and the error() call that follow them.
TEST_P(SignalText, ParsesOrFails) {
  const auto& c = GetParam();
  const auto parsed = parse_signal(c.text);
  if (c.signal) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, *c.signal);
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text(), c.error);
  }
}

// Contains spaces and CRLFs and ends with one, so a parser that split on more than the first two
// spaces, or trimmed the end, would change it.
const std::string SDP = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\na=ice-ufrag:ab cd\r\n";

// The type ends at the first space and the id at the second; the rest is data, so a doubled space
// gives either an empty id or data that begins with a space. The id is read as a decimal prefix,
// making 42abc 42, but it needs a digit and must fit in u64. Quotes are cut to 32 bytes before
// cleaning: 31 A's leave room for just the first byte of the two-byte é, and that stray byte
// becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalText,
    testing::Values(
        SignalCase{"offer with spaces and CRLF in the data", "CONNECTREQUEST 12345 " + SDP,
                   Signal{SignalType::ConnectRequest, 12345, SDP}},
        SignalCase{"answer", "CONNECTRESPONSE 18446744073709551615 v=0",
                   Signal{SignalType::ConnectResponse, 18446744073709551615ULL, "v=0"}},
        SignalCase{"candidate",
                   "CANDIDATEADD 7 candidate:1 1 udp 2113937151 192.168.1.5 50000 typ host "
                   "generation 0 ufrag abcd network-id 1 network-cost 50",
                   Signal{SignalType::CandidateAdd, 7,
                          "candidate:1 1 udp 2113937151 192.168.1.5 50000 typ host generation 0 "
                          "ufrag abcd network-id 1 network-cost 50"}},
        SignalCase{"error", "CONNECTERROR 42 15", Signal{SignalType::ConnectError, 42, "15"}},
        SignalCase{"no data", "CONNECTERROR 42", Signal{SignalType::ConnectError, 42, ""}},
        SignalCase{"decimal prefix of the id", "CONNECTERROR 42abc 15",
                   Signal{SignalType::ConnectError, 42, "15"}},
        SignalCase{"two spaces: the data starts with a space", "CANDIDATEADD 1  x",
                   Signal{SignalType::CandidateAdd, 1, " x"}},
        SignalCase{"no space", "CONNECTREQUEST", std::nullopt, "signal has no connection id"},
        SignalCase{"unknown type", "CONNECTFOO 1 x", std::nullopt,
                   "signal type CONNECTFOO is unknown"},
        SignalCase{"lower-case type", "connectrequest 1 x", std::nullopt,
                   "signal type connectrequest is unknown"},
        SignalCase{"id without digits", "CONNECTREQUEST abc x", std::nullopt,
                   "signal connection id abc is not a decimal u64"},
        SignalCase{"negative id", "CONNECTREQUEST -1 x", std::nullopt,
                   "signal connection id -1 is not a decimal u64"},
        SignalCase{"id above u64", "CONNECTREQUEST 18446744073709551616 x", std::nullopt,
                   "signal connection id 18446744073709551616 is not a decimal u64"},
        SignalCase{"empty id", "CONNECTREQUEST  x", std::nullopt,
                   "signal connection id  is not a decimal u64"},
        SignalCase{"long unknown type is clipped", std::string(100, 'A') + " 1 x", std::nullopt,
                   "signal type AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA is unknown"},
        // Quoted outside bytes never reach a log line raw: ESC, CR and LF could forge a line.
        SignalCase{"control bytes in the type are cleaned", "CONN\x1b[2K\r\nforged line 1 x",
                   std::nullopt, "signal type CONN\uFFFD[2K\uFFFD\uFFFDforged is unknown"},
        SignalCase{"control bytes in the id are cleaned", "CONNECTERROR \x1b\r\n 15", std::nullopt,
                   "signal connection id \uFFFD\uFFFD\uFFFD is not a decimal u64"},
        SignalCase{"a UTF-8 sequence cut at 32 bytes is cleaned",
                   std::string(31, 'A') + "\xc3\xa9 1 x", std::nullopt,
                   "signal type " + std::string(31, 'A') + "\uFFFD is unknown"}),
    NameByWhat{});

// Sends the same multi-line data through each of the four types, so neither formatting nor parsing
// may treat the data differently by type.
TEST(SignalText, FormatThenParseKeepsEveryType) {
  for (const auto type : {SignalType::ConnectRequest, SignalType::ConnectResponse,
                          SignalType::CandidateAdd, SignalType::ConnectError}) {
    // The id is larger than 32 bits can hold, so a narrowing conversion on the way would show.
    const Signal signal{type, 9876543210, SDP};
    const auto text = format_signal(signal);
    EXPECT_TRUE(text.starts_with(std::string(signal_type_name(type)) + " 9876543210 ")) << text;
    // Comparing the result directly with a signal is false when parsing failed, so no separate
    // check is needed.
    EXPECT_EQ(parse_signal(text), signal) << text;
  }
  EXPECT_EQ(format_signal({SignalType::ConnectError, 42, "15"}), "CONNECTERROR 42 15");
}

// Follows the same prefix rule as the connection id, but with the limit of u32.
TEST(SignalErrorCode, DecimalPrefixOrError) {
  EXPECT_EQ(signal_error_code("15"), 15U);
  // Parsing stops at the first character that is not a digit, so a trailing line ending does no
  // harm.
  EXPECT_EQ(signal_error_code("37\r\n"), 37U);
  EXPECT_EQ(signal_error_code("4294967295"), 4294967295U);
  // At least one digit must come first: leading spaces are not skipped and a sign is refused.
  // 4294967296 is one above the largest u32 and is an error rather than wrapping to 0.
  for (const char* bad : {"", "x1", "-1", "4294967296", " 5"}) {
    const auto code = signal_error_code(bad);
    ASSERT_FALSE(code.has_value()) << bad;
    EXPECT_EQ(code.error().text(),
              std::string("signal error code ") + bad + " is not a decimal u32");
  }
}

} // namespace
} // namespace tesk::proto
