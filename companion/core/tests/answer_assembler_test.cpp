// Gathering a server's LAN-port answer with its candidates: before the answer, inline, after it
// (libwebrtc's order), none at all, and the cap.
#include "nethernet/answer_assembler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;

const Clock::time_point T0{};
const AnswerLimits LIMITS{.quiet = 250ms, .candidate_wait = 5s, .candidates = 3};

const std::string ANSWER = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                           "c=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=setup:active\r\n";
const std::string CANDIDATE = "candidate:1 1 udp 2122260223 203.0.113.10 51351 typ host";
const std::string ANSWER_WITH_CANDIDATE = ANSWER + "a=" + CANDIDATE + "\r\n";

// One order of signals: candidates at the given offsets from the answer (negative: before it).
struct Order {
  const char* name;
  std::string answer;
  std::vector<std::chrono::milliseconds> candidates;
  std::chrono::milliseconds complete; // from the answer
};

class AnswerOrder : public ::testing::TestWithParam<Order> {};

TEST_P(AnswerOrder, CompletesWhenNothingBetterCanCome) {
  const auto& order = GetParam();
  AnswerAssembler assembler(LIMITS);
  const auto answered = T0 + 1s;
  for (const auto offset : order.candidates) {
    if (offset < 0ms) {
      ASSERT_TRUE(assembler.add_candidate(CANDIDATE, answered + offset));
    }
  }
  EXPECT_FALSE(assembler.due()) << "nothing is due before the answer";
  ASSERT_TRUE(assembler.add_answer(42, order.answer, answered));
  for (const auto offset : order.candidates) {
    if (offset >= 0ms) {
      ASSERT_TRUE(assembler.add_candidate(CANDIDATE, answered + offset));
    }
  }

  ASSERT_TRUE(assembler.due());
  EXPECT_EQ(*assembler.due(), answered + order.complete);
  if (order.complete > 0ms) {
    EXPECT_FALSE(assembler.take(answered + order.complete - 1ms));
  }
  const auto taken = assembler.take(answered + order.complete);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->connection_id, 42U);
  EXPECT_EQ(taken->sdp, order.answer);
  EXPECT_EQ(taken->candidates.size(), order.candidates.size());
  EXPECT_FALSE(assembler.due()) << "the answer left the assembler";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, AnswerOrder,
    ::testing::Values(
        Order{"CandidatesBefore", ANSWER, {-20ms, -10ms}, 0ms},      // werift's order
        Order{"InlineOnly", ANSWER_WITH_CANDIDATE, {}, 0ms},         // one complete datagram
        Order{"InlineAndAfter", ANSWER_WITH_CANDIDATE, {10ms}, 0ms}, // nothing to wait for
        Order{"AfterTheAnswer", ANSWER, {100ms, 150ms}, 400ms},      // libwebrtc: quiet after
        Order{"NoCandidateEver", ANSWER, {}, 5000ms}),               // given up after the wait
    [](const ::testing::TestParamInfo<Order>& order) { return std::string(order.param.name); });

TEST(AnswerAssembler, KeepsOneAnswerAndAtMostTheCapOfCandidates) {
  AnswerAssembler assembler(LIMITS);
  EXPECT_TRUE(assembler.add_answer(1, ANSWER, T0));
  EXPECT_FALSE(assembler.add_answer(2, ANSWER_WITH_CANDIDATE, T0)) << "a second answer";
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(assembler.add_candidate(CANDIDATE, T0 + 10ms));
  EXPECT_FALSE(assembler.add_candidate(CANDIDATE, T0 + 20ms)) << "over the cap";
  const auto taken = assembler.take(T0 + 10ms + LIMITS.quiet);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->connection_id, 1U);
  EXPECT_EQ(taken->candidates.size(), 3U);
}

// A first CANDIDATEADD a relay cannot send to (an mDNS name), and the UDP one lost and re-sent a
// second later: the answer waits for it instead of ending without a candidate after the quiet.
TEST(AnswerAssembler, WaitsForACandidateARelayCanSendTo) {
  AnswerAssembler assembler(LIMITS);
  const auto answered = T0 + 1s;
  ASSERT_TRUE(assembler.add_answer(7, ANSWER, answered));
  ASSERT_TRUE(assembler.add_candidate(
      "candidate:2 1 udp 2122260223 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.local 51352 typ host",
      answered + 100ms));
  ASSERT_TRUE(assembler.add_candidate("candidate:3 1 tcp 1518280447 203.0.113.10 9 typ host",
                                      answered + 150ms));
  EXPECT_EQ(*assembler.due(), answered + LIMITS.candidate_wait);
  EXPECT_FALSE(assembler.take(answered + 400ms)) << "not over after the quiet";
  ASSERT_TRUE(assembler.add_candidate(CANDIDATE, answered + 1100ms)); // the re-sent one
  EXPECT_EQ(*assembler.due(), answered + 1100ms + LIMITS.quiet);
  const auto taken = assembler.take(answered + 1100ms + LIMITS.quiet);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->candidates.size(), 3U);
}

} // namespace
} // namespace tesk::core
