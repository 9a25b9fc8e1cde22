// The player's words for the server's answers: each probe failure said once per change, a server
// that hides its status (a bare pong, or an empty `/v1/join` body) said once, and what the
// transport, the window's view and the hints make of such a server.
#include "nethernet/join_monitor.hpp"
#include "raknet/reachability_monitor.hpp"
#include "shared/plain_words.hpp"
#include "tesk/core/diagnosis.hpp"
#include "tesk/core/transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using router::ProbeFailure;

// The expected REFUSED and TIMED_OUT texts below spell out this address and port, so the three
// have to change together.
const asio::ip::udp::endpoint SERVER(asio::ip::make_address("203.0.113.5"), 19140);

// One side's answer, written as the monitor and the join monitor write it.
struct Step {
  // The side decides which of the other two fields counts: run() reads failure only for raknet and
  // http_body only for http.
  enum Side { raknet, http } side = raknet;
  std::optional<ProbeFailure> failure; // raknet: absent means a pong with a status
  std::string http_body;               // http: a 200 with this body ("" is an empty body)
};

// An empty Step is a raknet step without a failure, which outcome() turns into a pong. This rests
// on raknet staying the default side.
Step pong() {
  return {};
}
Step probe_fails(ProbeFailure kind) {
  return {Step::raknet, kind, {}};
}
Step join_200(std::string body) {
  return {Step::http, std::nullopt, std::move(body)};
}

// Builds the result record_probe_round() takes. The error text matters as much as the kind: after
// a reachable server it is quoted in the "server unreachable: " line. A kind other than timed_out
// and refused gets the not-a-pong text, so hidden_status does too, and the expected logs count on
// that.
router::ProbeResult outcome(const Step& step) {
  if (!step.failure) {
    proto::Pong answer;
    answer.motd.name = "A";
    answer.motd.version = "1.21.0";
    return answer;
  }
  const char* text = *step.failure == ProbeFailure::timed_out ? "probe timed out"
                     : *step.failure == ProbeFailure::refused ? "probe recv"
                                                              : "reply was not a RakNet pong";
  return std::unexpected(router::ProbeError(*step.failure, Error(text)));
}

// Feeds one state through the steps in order, because whether a line is said again depends on what
// earlier steps left there. The 4 s handed to each probe round is the "within 4 s" of TIMED_OUT.
ServiceState run(const std::vector<Step>& steps) {
  ServiceState state;
  for (const auto& step : steps) {
    if (step.side == Step::raknet) {
      record_probe_round(state, outcome(step), std::chrono::steady_clock::now(), SERVER, 4s);
    } else {
      // The body is judged first and only the verdict is recorded, so an empty body and one of
      // blanks such as "  \r\n" can lead to the same outcome.
      record_join(state, judge_join_round(platform::HttpResponse{200, step.http_body, false}, {}));
    }
  }
  return state;
}

std::vector<std::string> log_of(const ServiceState& state) {
  return {state.log.begin(), state.log.end()};
}

const std::string REFUSED = "nothing answers on port 19140 of 203.0.113.5: the server's PC "
                            "refused the game's ping (wrong port, or the server is not running)";
const std::string TIMED_OUT = "no answer from 203.0.113.5:19140 within 4 s: the server is down, "
                              "the address is wrong, or a firewall on the way drops the game's "
                              "ping";
const std::string HIDDEN(HIDDEN_STATUS_LINE);
const std::string STATUS = R"({"name":"N","version":"1.26.51","players":1,"maxPlayers":5})";

// gtest builds the test's name from `what`, so it may hold only letters, digits and underscores.
// `log` is the whole expected log, not a selection from it.
struct WordsCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

class PlainWords : public testing::TestWithParam<WordsCase> {};

// Compares complete logs, so a repeated, missing or misplaced line fails. In the second case an
// answer between two timeouts makes TIMED_OUT due again: the log ends with reachable, unreachable,
// TIMED_OUT.
TEST_P(PlainWords, AreSaidOncePerChange) {
  EXPECT_EQ(log_of(run(GetParam().steps)), GetParam().log);
}

// Two sorts of lines mix in these logs: the explanations and the changes of state. A first failure
// brings no "server unreachable" line, since nothing was reachable before it. A hidden status
// counts as speaking RakNet, so an empty join body after it gives "RakNet and NetherNet", while a
// refused probe after an empty join body gives "NetherNet only" and no REFUSED.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainWords,
    testing::Values(
        WordsCase{"refused_three_times_said_once",
                  {probe_fails(ProbeFailure::refused), probe_fails(ProbeFailure::refused),
                   probe_fails(ProbeFailure::refused)},
                  {REFUSED}},
        WordsCase{"each_change_said_again_after_an_answer_too",
                  {probe_fails(ProbeFailure::refused), probe_fails(ProbeFailure::timed_out), pong(),
                   probe_fails(ProbeFailure::timed_out)},
                  {REFUSED, TIMED_OUT, "server reachable (1.21.0)",
                   "server unreachable: probe timed out", TIMED_OUT}},
        WordsCase{
            "bare_pongs_hide_the_status_once",
            {probe_fails(ProbeFailure::hidden_status), probe_fails(ProbeFailure::hidden_status)},
            {HIDDEN}},
        WordsCase{"both_sides_hiding_said_once",
                  {probe_fails(ProbeFailure::hidden_status), join_200(""),
                   probe_fails(ProbeFailure::hidden_status), join_200("  \r\n")},
                  {HIDDEN, "server speaks RakNet and NetherNet"}},
        WordsCase{"hidden_again_after_it_showed_its_status",
                  {probe_fails(ProbeFailure::hidden_status), pong(),
                   probe_fails(ProbeFailure::hidden_status)},
                  {HIDDEN, "server reachable (1.21.0)",
                   "server unreachable: reply was not a RakNet pong", HIDDEN}},
        WordsCase{"an_empty_join_body_alone_hides_it",
                  {join_200(""), probe_fails(ProbeFailure::refused)},
                  {HIDDEN, "server speaks NetherNet only"}},
        WordsCase{"raknet_silence_is_no_trouble_while_nethernet_answers",
                  {join_200(STATUS), probe_fails(ProbeFailure::timed_out)},
                  {"server speaks NetherNet only"}},
        WordsCase{"a_join_status_is_no_hidden_server",
                  {pong(), join_200(STATUS)},
                  {"server reachable (1.21.0)", "server speaks RakNet and NetherNet"}}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(PlainWords, EveryFailureButTheHiddenStatusHasItsWords) {
  // The kinds are listed by hand, so a new ProbeFailure is checked only once it is added here. The
  // hidden status stands apart below because it must yield no words.
  for (const auto kind :
       {ProbeFailure::local, ProbeFailure::unreachable, ProbeFailure::refused,
        ProbeFailure::timed_out, ProbeFailure::not_a_pong, ProbeFailure::bad_status}) {
    const auto words = probe_failure_words(kind, SERVER, 4s);
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(words) << static_cast<int>(kind);
    EXPECT_FALSE(words->empty());
  }
  EXPECT_FALSE(probe_failure_words(ProbeFailure::hidden_status, SERVER, 4s));
  EXPECT_EQ(lookup_failure_words("mc.home.test"),
            "the name mc.home.test cannot be looked up: check its spelling and this PC's internet "
            "connection");
}

// A hidden server keeps what the window showed (the Part's status and error line) but counts as
// answering over RakNet for the transport and the hints.
TEST(HiddenServer, KeepsTheViewAndCountsAsAnAnswerElsewhere) {
  auto state = run({probe_fails(ProbeFailure::hidden_status), join_200("")});
  const auto view = server_view(state);
  EXPECT_EQ(view.word, "unreachable");
  EXPECT_EQ(view.error, std::optional<std::string_view>("reply was not a RakNet pong"));
  EXPECT_FALSE(answers_only_nethernet(state));
  EXPECT_EQ(state.transport, Transport::both);
  EXPECT_TRUE(hides_status(state));

  // No step of the run brought a version, so one is set by hand before the hints are asked for.
  state.server_version = "1.21.0";
  const auto lines = hint_lines(Hint::search_without_join, state, platform::FirewallFindings{});
  // The exact count guards the indexing below. The hint about the hidden status takes number 1 and
  // the others follow as 2 and 3; only their five-character prefixes are compared, which leaves
  // their wording free to change.
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[1], "  1. The server hides its status (its LAN visibility is off), so consoles "
                      "do not list it: its owner can turn enable-lan-visibility on.");
  EXPECT_EQ(lines[2].substr(0, 5), "  2. ");
  EXPECT_EQ(lines[3].substr(0, 5), "  3. ");
}

} // namespace
} // namespace tesk::core
