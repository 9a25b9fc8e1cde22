/*
 * Feeds hand-made probe results to record_probe and checks what each leaves in a ServiceState. Two
 * helpers build the results, one a pong and one a failure, and tests about history pass several of
 * them through the same state. Log lines follow changes of reachability, while the error and the
 * latency follow each outcome. Text from the server is traced into the name, the version, the
 * error and the log, where it must neither act as a format string nor bring control characters
 * along.
 */
#include "raknet/reachability_monitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;

Result<proto::Pong> answer(std::string name, std::string version, std::uint32_t players,
                           std::uint32_t max_players) {
  proto::Pong pong;
  pong.motd.name = std::move(name);
  pong.motd.version = std::move(version);
  pong.motd.players = players;
  pong.motd.max_players = max_players;
  return pong;
}

// The error has two layers, a system error with a detail and the message as its context. The tests
// expect last_error to equal the message alone, so the "os detail" part must not reach the state.
Result<proto::Pong> no_answer(const char* message) {
  Error error(std::make_error_code(std::errc::connection_refused), "os detail");
  return std::unexpected(std::move(error).context(message));
}

TEST(RecordProbe, TransitionsAndTheirActivityLines) {
  ServiceState state;
  const auto now = std::chrono::steady_clock::now();
  // log_after is the whole log up to that step, not just what the step adds; a step that changes
  // nothing repeats the list before it.
  struct Step {
    Result<proto::Pong> outcome;
    std::vector<std::string> log_after;
    std::optional<std::string> last_error;
  };
  const std::vector<Step> steps = {
      {no_answer("probe timed out"), {}, "probe timed out"},
      {no_answer("probe recv"), {}, "probe recv"},
      {answer("A", "1.21.0", 1, 10), {"server reachable (1.21.0)"}, std::nullopt},
      {answer("A", "1.21.1", 2, 10), {"server reachable (1.21.0)"}, std::nullopt},
      {no_answer("probe timed out"),
       {"server reachable (1.21.0)", "server unreachable: probe timed out"},
       "probe timed out"},
      {no_answer("probe recv"),
       {"server reachable (1.21.0)", "server unreachable: probe timed out"},
       "probe recv"},
      {answer("A", "1.21.2", 0, 10),
       {"server reachable (1.21.0)", "server unreachable: probe timed out",
        "server reachable (1.21.2)"},
       std::nullopt},
  };
  // The state lives through all steps. The two failures at the start log nothing because no answer
  // came before them, and the fourth step logs nothing although the version rises from 1.21.0 to
  // 1.21.1, since the server was already reachable.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    record_probe(state, steps[i].outcome, now);
    EXPECT_EQ(std::vector<std::string>(state.log.begin(), state.log.end()), steps[i].log_after)
        << "step " << i;
    EXPECT_EQ(state.last_error, steps[i].last_error) << "step " << i;
    EXPECT_EQ(state.reachable, steps[i].outcome.has_value()) << "step " << i;
    // A latency exists exactly while the server is reachable, so a failure has to clear the old
    // one.
    EXPECT_EQ(state.latency_ms.has_value(), state.reachable) << "step " << i;
  }
}

// The name arrives with blanks and quotes around it and is stored as Quoted. After the failure the
// name, version and player counts stay, and only the latency goes.
TEST(RecordProbe, FailureKeepsTheLastAnswersFields) {
  ServiceState state;
  record_probe(state, answer("  \"Quoted\"  ", "1.20.81", 3, 10), std::chrono::steady_clock::now());
  record_probe(state, no_answer("probe timed out"), std::chrono::steady_clock::now());
  EXPECT_EQ(state.server_name, "Quoted");
  EXPECT_EQ(state.server_version, "1.20.81");
  EXPECT_EQ(state.players_online, 3U);
  EXPECT_EQ(state.players_max, 10U);
  EXPECT_FALSE(state.latency_ms);
}

TEST(RecordProbe, SuccessClearsAnyErrorAndMeasuresFromTheStart) {
  ServiceState state;
  state.last_error = "binding router socket on 0.0.0.0:19132";
  // The start is put 1.5 s into the past, so the latency must be at least 1500 ms without any
  // sleeping. The upper bound is loose so that a slow machine does not fail the test.
  record_probe(state, answer("A", "1.0", 0, 1), std::chrono::steady_clock::now() - 1500ms);
  EXPECT_FALSE(state.last_error);
  ASSERT_TRUE(state.latency_ms);
  EXPECT_GE(*state.latency_ms, 1500U);
  EXPECT_LT(*state.latency_ms, 60'000U);
}

TEST(RecordProbe, OutsideTextIsStoredVerbatim) {
  ServiceState state;
  // Braces and percent signs would be altered or cause an error if the text were used as a format,
  // so they must come through unchanged in the fields and in the log.
  record_probe(state, answer("{} %s%n", "{}%d", 0, 1), std::chrono::steady_clock::now());
  EXPECT_EQ(state.server_name, "{} %s%n");
  EXPECT_EQ(state.server_version, "{}%d");
  EXPECT_EQ(state.log.back(), "server reachable ({}%d)");
  record_probe(state, no_answer("MOTD has 5 fields, need at least 6: {} %s"),
               std::chrono::steady_clock::now());
  EXPECT_EQ(state.log.back(), "server unreachable: MOTD has 5 fields, need at least 6: {} %s");
}

// Control characters from the server would clear a terminal or forge a log line; every place
// where the pong's text enters the state shows them as U+FFFD.
TEST(RecordProbe, ControlCharactersFromTheServerBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string raw;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: the 2 after
  // \x9B and the B after \xFF would otherwise join the escape. The bytes C2 9B are one character
  // and so become one replacement, which with DEL makes two.
  for (const Case& c :
       {Case{"screen clear", "A\x1b[2JB", "A" + R + "[2JB"},
        Case{"hidden text and forged line", "A\x1b[8m\n2025-06-01T10:00:00Z  INFO forged",
             "A" + R + "[8m" + R + "2025-06-01T10:00:00Z  INFO forged"},
        Case{"DEL and a C1 control",
             "A\x7f\xC2\x9B"
             "2J",
             "A" + R + R + "2J"},
        Case{"ill-formed byte",
             "A\xFF"
             "B",
             "A" + R + "B"},
        Case{"plain text and emoji stay", "Caf\xC3\xA9 \xF0\x9F\x8E\xAE",
             "Caf\xC3\xA9 \xF0\x9F\x8E\xAE"}}) {
    // A new state for each case makes the pong the first answer, so it logs a "reachable" line,
    // and the failure after it logs an "unreachable" one.
    ServiceState state;
    record_probe(state, answer(c.raw, "1." + c.raw, 1, 2), std::chrono::steady_clock::now());
    EXPECT_EQ(state.server_name, c.shown) << c.what;
    EXPECT_EQ(state.server_version, "1." + c.shown) << c.what;
    EXPECT_EQ(state.log.back(), "server reachable (1." + c.shown + ")") << c.what;

    // The status error quotes the whole status string.
    record_probe(state, no_answer(("MOTD has 2 fields, need at least 6: MCPE;" + c.raw).c_str()),
                 std::chrono::steady_clock::now());
    // The raw text now comes in through the error message instead of the pong, and must be cleaned
    // on that path as well, both in last_error and in the log.
    const auto error = "MOTD has 2 fields, need at least 6: MCPE;" + c.shown;
    EXPECT_EQ(state.last_error, error) << c.what;
    EXPECT_EQ(state.log.back(), "server unreachable: " + error) << c.what;
  }
}

} // namespace
} // namespace tesk::core
