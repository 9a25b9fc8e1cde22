// The transport the server speaks, one round of /v1/join judged, and what the log shows of both.
#include "nethernet/join_monitor.hpp"
#include "tesk/core/status_lines.hpp"
#include "tesk/core/transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::core {
namespace {

using platform::HttpError;
using platform::HttpResponse;
using platform::HttpResult;

// One side's result written into the state, as the monitor and the join monitor do.
struct Step {
  // The side picks the field written: raknet sets `reachable`, http sets `nethernet`.
  enum Side { raknet, http } side;
  bool answered;
};

// `what` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. `lines` is the entire log expected after the last step, not just its newest entry.
struct TransportCase {
  const char* what;
  std::vector<Step> steps;
  Transport expected;
  std::vector<std::string> lines;
};

class TransportChanges : public testing::TestWithParam<TransportCase> {};

TEST_P(TransportChanges, LogOneLineWhenFirstKnownOrChanged) {
  ServiceState state;
  for (const auto& step : GetParam().steps) {
    // Each result is stored before its note function runs, since that judges the state as it then
    // stands. The probe has its own function because a false `reachable` alone cannot tell a lost
    // probe from none yet: two HTTP_2XX steps stay unknown, while RAKNET_DOWN followed by HTTP_2XX
    // gives nethernet.
    if (step.side == Step::raknet) {
      state.reachable = step.answered;
      note_probe(state);
    } else {
      state.nethernet = step.answered;
      note_transport(state);
    }
  }
  EXPECT_EQ(state.transport, GetParam().expected);
  EXPECT_EQ(std::vector<std::string>(state.log.begin(), state.log.end()), GetParam().lines);
}

constexpr Step RAKNET_UP{Step::raknet, true};
constexpr Step RAKNET_DOWN{Step::raknet, false};
constexpr Step HTTP_2XX{Step::http, true};
constexpr Step HTTP_NO{Step::http, false};

// Gains count at once, losses need two rounds in a row, and a round in which neither side answers
// keeps the last known value. In the move from RakNet to NetherNet, RAKNET_UP and HTTP_NO settle
// on raknet, RAKNET_DOWN leaves nobody answering and changes nothing, HTTP_2XX shows the loss of
// RakNet for the first time, and the last RAKNET_DOWN confirms it. In the final case the first
// drop points to nethernet and the later one to raknet, so neither is seen twice and `both` stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportChanges,
    testing::Values(
        TransportCase{"unknown_until_the_http_side_was_asked",
                      {RAKNET_UP, RAKNET_UP},
                      Transport::unknown,
                      {}},
        TransportCase{
            "unknown_until_the_probe_ended", {HTTP_2XX, HTTP_2XX}, Transport::unknown, {}},
        TransportCase{"raknet_only",
                      {RAKNET_UP, HTTP_NO, RAKNET_UP, HTTP_NO},
                      Transport::raknet,
                      {"server speaks RakNet"}},
        TransportCase{"nethernet_only",
                      {RAKNET_DOWN, HTTP_2XX, RAKNET_DOWN},
                      Transport::nethernet,
                      {"server speaks NetherNet only"}},
        TransportCase{"both",
                      {HTTP_2XX, RAKNET_UP, RAKNET_UP},
                      Transport::both,
                      {"server speaks RakNet and NetherNet"}},
        TransportCase{"raknet_first_then_both",
                      {RAKNET_UP, HTTP_2XX},
                      Transport::both,
                      {"server speaks RakNet and NetherNet"}},
        TransportCase{"server_down_keeps_the_last_known",
                      {RAKNET_UP, HTTP_NO, RAKNET_DOWN, RAKNET_UP},
                      Transport::raknet,
                      {"server speaks RakNet"}},
        TransportCase{
            "nothing_answers_ever", {RAKNET_DOWN, HTTP_NO, RAKNET_DOWN}, Transport::unknown, {}},
        TransportCase{"server_moves_from_raknet_to_nethernet",
                      {RAKNET_UP, HTTP_NO, RAKNET_DOWN, HTTP_2XX, RAKNET_DOWN},
                      Transport::nethernet,
                      {"server speaks RakNet", "server speaks NetherNet only"}},
        // A change takes two rounds in a row: one lost pong changes nothing consoles see.
        TransportCase{"one_lost_pong_keeps_both",
                      {HTTP_2XX, RAKNET_UP, RAKNET_DOWN, RAKNET_UP, RAKNET_DOWN, RAKNET_UP},
                      Transport::both,
                      {"server speaks RakNet and NetherNet"}},
        TransportCase{"two_lost_pongs_in_a_row_change_it",
                      {HTTP_2XX, RAKNET_UP, RAKNET_DOWN, RAKNET_DOWN},
                      Transport::nethernet,
                      {"server speaks RakNet and NetherNet", "server speaks NetherNet only"}},
        TransportCase{"a_transport_added_is_taken_at_once",
                      {RAKNET_UP, HTTP_NO, HTTP_2XX},
                      Transport::both,
                      {"server speaks RakNet", "server speaks RakNet and NetherNet"}},
        TransportCase{"a_drop_seen_once_then_another_waits_again",
                      {HTTP_2XX, RAKNET_UP, RAKNET_DOWN, HTTP_NO, RAKNET_UP, HTTP_2XX},
                      Transport::both,
                      {"server speaks RakNet and NetherNet"}}),
    [](const auto& test) { return std::string(test.param.what); });

// Any status, 404 and 301 included, is the value side of HttpResult; only a request without an
// answer is an error. A cut body is passed as empty, as HttpResponse requires.
HttpResult answer(long status, std::string body = {}, bool cut = false) {
  return HttpResponse{status, std::move(body), cut};
}
HttpResult failure(HttpError::Kind kind, std::string text) {
  return std::unexpected(HttpError(kind, std::move(text)));
}

constexpr const char* STATUS =
    R"({"name":"Net\u001b[2Jher","protocol":2193,"version":"1.26.51","level":"L","players":3,"maxPlayers":12,"gameType":0})";

// `http` is nullopt when HTTPS answered, as no plain request is then needed. `definite` tells
// whether the round settles the question: any answer does, and so do two refusals, but a timeout
// on either side leaves it open.
struct RoundCase {
  const char* what;
  HttpResult https;
  std::optional<HttpResult> http;
  bool nethernet;
  bool has_status;
  bool definite;
  std::string description;
};

class JoinRounds : public testing::TestWithParam<RoundCase> {};

TEST_P(JoinRounds, AreJudgedByTheFirstAnswer) {
  const auto judged = judge_join_round(GetParam().https, GetParam().http);
  EXPECT_EQ(judged.nethernet, GetParam().nethernet);
  EXPECT_EQ(judged.status.has_value(), GetParam().has_status);
  EXPECT_EQ(judged.definite, GetParam().definite);
  EXPECT_EQ(judged.description, GetParam().description);
}

// The status code alone decides `nethernet`: 200 and 204 mean yes, 301 and 404 no. The body
// decides only `has_status`, so an empty, broken or oversized one still counts as NetherNet and
// just adds its reason to the description. Refusal is judged by the error's kind: the last case
// has "refused" in its text but kind `other`, and stays indefinite.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRounds,
    testing::Values(
        RoundCase{"https_status", answer(200, STATUS), std::nullopt, true, true, true,
                  "over HTTPS: 200, status of \"Net\xEF\xBF\xBD[2Jher\""},
        RoundCase{"plain_http_after_a_tls_failure",
                  failure(HttpError::Kind::tls, "TLS handshake failed: bad certificate"),
                  answer(204, STATUS), true, true, true,
                  "over plain HTTP (HTTPS: TLS handshake failed: bad certificate): 204, status of "
                  "\"Net\xEF\xBF\xBD[2Jher\""},
        RoundCase{"not_found_means_no_nethernet",
                  failure(HttpError::Kind::tls, "TLS handshake failed: x"),
                  answer(404, "Not Found"), false, false, true,
                  "over plain HTTP (HTTPS: TLS handshake failed: x): 404"},
        RoundCase{"empty_body_still_nethernet", answer(200), std::nullopt, true, false, true,
                  "over HTTPS: 200, no status: empty join status"},
        RoundCase{"broken_json_still_nethernet", answer(200, "{\"name\":"), std::nullopt, true,
                  false, true,
                  "over HTTPS: 200, no status: join status is not JSON: "
                  "[json.exception.parse_error.101] parse "
                  "error at line 1, column 9: syntax error while parsing value - unexpected end of "
                  "input; "
                  "expected '[', '{', or a literal"},
        RoundCase{"body_over_the_cap", answer(200, {}, true), std::nullopt, true, false, true,
                  "over HTTPS: 200, body over 65536 bytes ignored"},
        RoundCase{"redirect_is_no_nethernet", answer(301), std::nullopt, false, false, true,
                  "over HTTPS: 301"},
        RoundCase{"refused_twice_is_definite",
                  failure(HttpError::Kind::refused, "connection failed: r"),
                  failure(HttpError::Kind::refused, "connection failed: r"), false, false, true,
                  "no answer (HTTPS: connection failed: r; HTTP: connection failed: r)"},
        RoundCase{"refused_once_is_not_definite",
                  failure(HttpError::Kind::refused, "connection failed: r"),
                  failure(HttpError::Kind::timeout, "no answer within 3000 ms"), false, false,
                  false, "no answer (HTTPS: connection failed: r; HTTP: no answer within 3000 ms)"},
        RoundCase{"silence_is_not_definite",
                  failure(HttpError::Kind::timeout, "no answer within 3000 ms"),
                  failure(HttpError::Kind::timeout, "no answer within 3000 ms"), false, false,
                  false,
                  "no answer (HTTPS: no answer within 3000 ms; HTTP: no answer within 3000 ms)"},
        RoundCase{"a_text_that_reads_refused_is_not_a_refusal",
                  failure(HttpError::Kind::other, "connection failed: refused or unreachable"),
                  failure(HttpError::Kind::other, "connection failed: refused or unreachable"),
                  false, false, false,
                  "no answer (HTTPS: connection failed: refused or unreachable; HTTP: connection "
                  "failed: refused or unreachable)"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(JoinRounds, StatusTextsAreCleaned) {
  const auto judged = judge_join_round(answer(200, STATUS), std::nullopt);
  // ASSERT rather than EXPECT, because the next lines dereference the optional.
  ASSERT_TRUE(judged.status);
  EXPECT_EQ(judged.status->name, "Net\xEF\xBF\xBD[2Jher");
  EXPECT_EQ(judged.status->players, 3U);
}

TEST(JoinTarget, TakesTheHostOfTheServerText) {
  EXPECT_EQ(join_target("play.example.net:19132", 19132).host, "play.example.net");
  EXPECT_EQ(join_target("[fd00::1]:19133", 19133).host, "fd00::1");
  EXPECT_EQ(join_url(join_target("[fd00::1]:19133", 19133), true),
            "https://[fd00::1]:19133/v1/join");
  EXPECT_EQ(join_url(join_target("10.0.0.1:1", 1), false), "http://10.0.0.1:1/v1/join");
}

// A server whose probe ended without an answer but whose HTTP side gave a status. note_transport
// comes last because it judges the fields set above it; `probed` is set by hand since note_probe
// is not called here.
ServiceState nethernet_only_server() {
  ServiceState state;
  state.probed = true;
  state.last_error = "probe timed out";
  state.nethernet = true;
  state.join_status = proto::JoinStatus{"Nether", 2193, "1.26.51", "L", 3, 12, 0};
  note_transport(state);
  return state;
}

// The name, version and player counts come from join_status, as the probe brought none. The stored
// error is still "probe timed out", but the view replaces it with the explanation for consoles.
TEST(ServerView, NetherNetOnlyShowsTheJoinStatusAndWhyConsolesCannotJoin) {
  const auto state = nethernet_only_server();
  EXPECT_EQ(describe(state),
            "up over NetherNet, server \"Nether\", version 1.26.51, 3/12 players, 0 consoles, "
            "last error: This server speaks only NetherNet. NetherNet consoles see it in their LAN "
            "list and join it through this PC; consoles of older versions (RakNet only) cannot.");
  // The same failed probe without any HTTP result, so the new log line and the summary can come
  // only from the NetherNet side.
  ServiceState before;
  before.probed = true;
  before.last_error = "probe timed out";
  const auto lines = status_lines(before, state);
  EXPECT_EQ(lines.activity, std::vector<std::string>{"server speaks NetherNet only"});
  EXPECT_TRUE(lines.status);
}

// A RakNet answer takes precedence: the join status says "Other" with 9/9 players, yet the text
// stays that of server "A" with 0/0. A newly found second transport is therefore no reason for a
// summary line.
TEST(ServerView, RakNetAnswerShowsWhatItShowedBefore) {
  ServiceState raknet;
  raknet.probed = true;
  raknet.reachable = true;
  raknet.latency_ms = 12;
  raknet.server_name = "A";
  raknet.server_version = "1.21";
  ServiceState both = raknet;
  both.nethernet = true;
  both.join_status = proto::JoinStatus{"Other", 1, "2", "L", 9, 9, 0};
  note_transport(both);
  EXPECT_EQ(describe(both), describe(raknet));
  EXPECT_EQ(describe(raknet),
            "reachable (12 ms), server \"A\", version 1.21, 0/0 players, 0 consoles");
  EXPECT_FALSE(status_lines(raknet, both).status);
}

// The word needs a finished probe and a NetherNet answer, but no join status; without one the name
// is simply empty.
TEST(ServerView, NetherNetWithoutStatusAndADownServer) {
  ServiceState empty_body;
  empty_body.nethernet = true;
  EXPECT_EQ(server_view(empty_body).word, "unreachable"); // until the probe has ended once
  empty_body.probed = true;
  EXPECT_EQ(server_view(empty_body).word, "up over NetherNet");
  EXPECT_EQ(server_view(empty_body).name, "");
  ServiceState down = nethernet_only_server();
  // These fields change without another note_transport, so `transport` keeps the value noted by
  // nethernet_only_server. The view follows the current fields instead, and the probe's own error
  // shows again once NetherNet no longer answers.
  down.nethernet = false;
  down.join_status.reset();
  EXPECT_EQ(server_view(down).word, "unreachable");
  EXPECT_EQ(server_view(down).error, std::optional<std::string_view>("probe timed out"));
  EXPECT_EQ(down.transport, Transport::nethernet); // the last known
}

} // namespace
} // namespace tesk::core
