// The verdict on a POSTed offer's reply: the answer to relay, or the CONNECTERROR the console gets
// and the Activity line that says why.
#include "nethernet/join_verdict.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
// Feeds made-up outcomes of an HTTP POST to judge_post and checks its verdict, with no network
// involved. An outcome holds either a response or an error, plus whether the time ran out; the
// verdict holds either an answer to relay or an error code with a log line. The table covers the
// refusals, and a separate test covers the one outcome that is relayed. This address appears in
// every expected refusal line.
const auto CONSOLE = asio::ip::make_address("192.168.1.20");

platform::HttpResponse http(long status, std::string body) {
  return {.status = status, .body = std::move(body), .body_cut = false};
}

// One row of the table. The outcome is a function, so it is built anew inside the test that judges
// it.
struct Refusal {
  const char* name;
  std::function<JoinPostOutcome()> outcome;
  std::uint32_t code;
  const char* line;
};

JoinPostOutcome replied(platform::HttpResponse response) {
  return {.response = std::move(response), .url = "http://s/v1/join/1", .timed_out = false};
}

// An outcome without any response. Only timed_out tells a silent server from an unreachable one;
// the text alone does not decide it.
JoinPostOutcome failed(const char* text, bool timed_out) {
  return {.response = fail(text), .url = "http://s/v1/join/1", .timed_out = timed_out};
}

class PostRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PostRefusal, EndsInTheRightErrorAndLine) {
  // The 10 s given here is the wait that the line of the "silent" row names.
  const auto verdict = judge_post(GetParam().outcome(), CONSOLE, 10s);
  EXPECT_FALSE(verdict.answer.has_value());
  EXPECT_EQ(verdict.code, GetParam().code);
  EXPECT_EQ(verdict.line, GetParam().line);
}

// The code stands in brackets at the end of each line. A body of "0" still ends in 18, so a
// refusal is never sent with a code of zero, and the newline after "37" does not matter. In the
// last row the escape character becomes U+FFFD, the bytes EF BF BD, while the harmless "[2J" after
// it stays. The row names become test names, which googletest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PostRefusal,
    ::testing::Values(
        Refusal{"code37", [] { return replied(http(200, "37\n")); }, 37,
                "console 192.168.1.20 refused by the server: identity not allowed (37); the "
                "server lets in only joins whose offer carries a signed identity it accepts; "
                "whether the offer a console sends over the LAN carries one it accepts is not "
                "known"},
        Refusal{"zeroNamesNoError", [] { return replied(http(200, "0")); }, 18,
                "console 192.168.1.20 refused by the server: signaling unknown error (18)"},
        Refusal{"status500", [] { return replied(http(500, "oops")); }, 18,
                "console 192.168.1.20 refused by the server: HTTP 500 (18)"},
        Refusal{"notSdp", [] { return replied(http(200, "hello")); }, 17,
                "console 192.168.1.20 refused by the server: HTTP 200 without an SDP (17)"},
        Refusal{"down", [] { return failed("Couldn't connect to server", false); }, 24,
                "console 192.168.1.20 could not join over NetherNet: the server's signalling is "
                "unreachable (Couldn't connect to server) (24)"},
        Refusal{"silent", [] { return failed("Timeout was reached", true); }, 14,
                "console 192.168.1.20 could not join over NetherNet: the server did not answer "
                "within 10 s (14)"},
        Refusal{"controlCharactersCleaned", [] { return failed("bad\x1b[2J reply", false); }, 24,
                "console 192.168.1.20 could not join over NetherNet: the server's signalling is "
                "unreachable (bad\xef\xbf\xbd[2J reply) (24)"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(PostVerdict, AnSdpIsTheAnswerToRelay) {
  const std::string sdp = "v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                          "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  const auto verdict = judge_post(replied(http(200, sdp)), CONSOLE, 10s);
  ASSERT_TRUE(verdict.answer.has_value());
  // Compared byte for byte, so the CRLF line ends have to come through unchanged.
  EXPECT_EQ(*verdict.answer, sdp);
  EXPECT_TRUE(verdict.line.empty());
}

} // namespace
} // namespace tesk::core
