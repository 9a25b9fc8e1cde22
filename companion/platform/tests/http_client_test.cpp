// The platform's HTTP client against real Node HTTP and HTTPS servers
// (e2e/peers/join_http_server.js), started by http_client_test.sh, which passes their
// addresses in the environment:
//   TESK_TEST_HTTP             host:port of the plain HTTP server
//   TESK_TEST_HTTPS            host:port of the HTTPS server whose certificate TESK_TEST_CA signed
//   TESK_TEST_HTTPS_UNTRUSTED  (optional) host:port of an HTTPS server with a self-signed
//                              certificate
//   TESK_TEST_CA               (optional) the test CA's PEM file
// Prints the time and the bytes of a request as figures.
#include "tesk/platform/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;

// An unset variable comes back as "", since a std::string must not be built from the null getenv
// returns. Unset and set to nothing therefore look the same, and the SetUp functions test both
// with empty().
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string http_url(std::string_view path) {
  return "http://" + environment("TESK_TEST_HTTP") + std::string(path);
}

// Throws where a test would use ASSERT, because gtest's fatal assertions can only stand in
// functions returning void. gtest turns the exception into a failure of the running test, with the
// error's text.
HttpClient client(HttpClientOptions options = {}) {
  auto made = HttpClient::create(std::move(options));
  if (!made) throw std::runtime_error(made.error().text());
  return std::move(*made);
}

class HttpClientTest : public testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, so a run without the servers reports skipped
  // tests instead of refused connections.
  void SetUp() override {
    if (environment("TESK_TEST_HTTP").empty()) GTEST_SKIP() << "run through http_client_test.sh";
  }
};

// One expected answer. `what` becomes the end of the test's name, so it may hold only letters,
// digits and underscores. `body_size` is compared alone; the contents are checked by other tests.
struct Answer {
  const char* what;
  const char* path;
  long status;
  std::size_t body_size;
  bool body_cut;
};

class HttpClientAnswers : public HttpClientTest, public testing::WithParamInterface<Answer> {};

// A 404 must come back as a value too: only a request that got no usable answer is an error, so
// has_value() is asserted before the status is compared.
TEST_P(HttpClientAnswers, AreReadWithTheirStatusAndBody) {
  auto http = client({.timeout = 3s, .ca_file = {}});
  const auto response = http.get(http_url(GetParam().path));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, GetParam().status);
  EXPECT_EQ(response->body.size(), GetParam().body_size);
  EXPECT_EQ(response->body_cut, GetParam().body_cut);
}

// The two cap rows pin the boundary. HTTP_BODY_CAP bytes arrive whole with body_cut false; one
// byte more gives body_cut true and a body of size 0, not the first HTTP_BODY_CAP bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientAnswers,
    testing::Values(Answer{"status_json", "/v1/join", 200, 130, false},
                    Answer{"not_found", "/missing", 404, 9, false},
                    Answer{"empty_body", "/empty", 200, 0, false},
                    Answer{"body_of_exactly_the_cap", "/exact", 200, HTTP_BODY_CAP, false},
                    Answer{"body_one_byte_over_the_cap", "/big", 200, 0, true}),
    [](const auto& test) { return std::string(test.param.what); });

// parse() throws on a truncated body and at() on a missing key, and gtest reports either as a
// failure, so neither needs a check of its own.
TEST_F(HttpClientTest, JoinStatusBodyArrivesWhole) {
  auto http = client();
  const auto response = http.get(http_url("/v1/join"));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  const auto json = nlohmann::json::parse(response->body);
  EXPECT_EQ(json.at("name"), "NetherNet Test Server");
  EXPECT_EQ(json.at("maxPlayers"), 12);
}

// One client goes through three different failures and then a success, so state left behind by a
// failed request would show in the next. The 700 ms limit keeps the silent case short and must
// appear as a number in the error's text.
TEST_F(HttpClientTest, FailuresNameTheirCauseAndKind) {
  auto http = client({.timeout = 700ms, .ca_file = {}});
  const auto silent = http.get(http_url("/silent"));
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().text(), "no answer within 700 ms");
  EXPECT_EQ(silent.error().kind(), HttpError::Kind::timeout);

  // Nothing is expected to listen on port 1 of the loopback address, so the system refuses the
  // connection at once and the timeout plays no part.
  const auto refused = http.get("http://127.0.0.1:1/v1/join");
  ASSERT_FALSE(refused.has_value());
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // What follows the prefix is left open and printed on failure.
  EXPECT_EQ(refused.error().text().rfind("connection failed", 0), 0U) << refused.error().text();
  EXPECT_EQ(refused.error().kind(), HttpError::Kind::refused);

  // What happens when HTTPS is tried first on a port that speaks plain HTTP (the dedicated server's
  // case).
  const auto tls_to_plain = http.get("https://" + environment("TESK_TEST_HTTP") + "/v1/join");
  ASSERT_FALSE(tls_to_plain.has_value());
  EXPECT_EQ(tls_to_plain.error().text().rfind("TLS handshake failed", 0), 0U)
      << tls_to_plain.error().text();
  EXPECT_EQ(tls_to_plain.error().kind(), HttpError::Kind::tls);

  // The same client still answers after its failures.
  const auto after = http.get(http_url("/v1/join"));
  ASSERT_TRUE(after.has_value()) << after.error().text();
  EXPECT_EQ(after->status, 200);
}

// ---- POST --------------------------------------------------------------------------------------

// An offer of the size consoles send, with CRLF line ends.
std::string sdp_offer() {
  std::string offer = "v=0\r\no=- 6402419034117585377 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                      "a=group:BUNDLE 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  for (int i = 0; i < 12; ++i)
    offer += "a=candidate:" + std::to_string(i) + " 1 udp 2122260223 192.168.1." +
             std::to_string(i + 10) + " 5925" + std::to_string(i % 10) +
             " typ host generation 0 network-id " + std::to_string(i + 1) + "\r\n";
  offer += "a=ice-ufrag:Xq3v\r\na=ice-pwd:T2m9bLk4Rz8WcN1pQy7sVd\r\na=setup:actpass\r\n";
  return offer;
}

// 7 and 256 share no factor, so any 256 bytes in a row hold each value once: 0, 7, 14 and so on,
// with i = 37 giving 259 % 256 = 3. Sizes below 256 miss some values. Byte 0 is a NUL, so code
// that took the body for a C string would send nothing.
std::string every_byte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

// `body` is a std::string, not a const char* like `what`, because it may hold NUL bytes.
struct Post {
  const char* what;
  std::string body;
};

class HttpClientPosts : public HttpClientTest, public testing::WithParamInterface<Post> {};

// The server answers 400 with what it found wrong when the head is not the game's.
TEST_P(HttpClientPosts, CarryTheGameHeadersAndTheBodyByteForByte) {
  auto http = client({.timeout = 3s, .ca_file = {}});
  const auto response = http.post(http_url("/echo"), "application/sdp", GetParam().body);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200) << response->body;
  // Compared inside EXPECT_TRUE so that a mismatch prints the size that came back, not two bodies
  // of up to 60000 bytes.
  EXPECT_TRUE(response->body == GetParam().body) << response->body.size() << " bytes came back";
}

// The empty body is a case of its own: the POST must still be a well-formed request that the
// server echoes with status 200.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientPosts,
                         testing::Values(Post{"sdp_offer", sdp_offer()}, Post{"empty", ""},
                                         Post{"every_byte_value_60000", every_byte(60000)}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(HttpClientTest, AJoinOfferGetsTheServersAnswerAndAGetFollowsOnTheSameClient) {
  auto http = client();
  // Guards the test's own input: the twelve candidate lines alone come to just over 1024 bytes, so
  // dropping one from sdp_offer() could make the offer too small without anyone noticing.
  ASSERT_GT(sdp_offer().size(), 1024U);
  const auto answer =
      http.post(http_url("/v1/join/12345678901234567"), "application/sdp", sdp_offer());
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(answer->body.rfind("v=0\r\n", 0), 0U) << answer->body;
  // The line ends on both sides make this match a whole line, so "a=setup:activepass" would not
  // pass. The identity line below is matched only up to its colon, as its value is not fixed here.
  EXPECT_NE(answer->body.find("\r\na=setup:active\r\n"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find("\r\na=identity:"), std::string::npos) << answer->body;

  // A GET after the POST is a GET again (the server answers 405 to a POST of /v1/join), and a
  // POST after that carries its own body.
  const auto status = http.get(http_url("/v1/join"));
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(nlohmann::json::parse(status->body).at("name"), "NetherNet Test Server");
  const auto echoed = http.post(http_url("/echo"), "text/plain", "second");
  ASSERT_TRUE(echoed.has_value()) << echoed.error().text();
  EXPECT_EQ(echoed->status, 200) << echoed->body;
  EXPECT_EQ(echoed->body, "second");
}

// libcurl asks for "100 Continue" before a body over 1 MiB unless told not to; the game never does.
TEST_F(HttpClientTest, ABodyOverAMebibyteGoesWithoutExpect) {
  auto http = client({.timeout = 5s, .ca_file = {}});
  // 1100 * 1024 is 1,126,400 bytes, above the 1,048,576 of a mebibyte; the "v=0" line in front
  // makes it begin like an offer.
  const std::string huge = "v=0\r\n" + std::string(1100 * 1024, 'a');
  const auto response = http.post(http_url("/v1/join/7"), "application/sdp", huge);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200) << response->body;
}

// The answers to a POST follow the same rules as those to a GET: 500 and 404 are values with their
// bodies, and a body over the cap arrives empty with body_cut set.
TEST_F(HttpClientTest, PostAnswersAreReadLikeGetAnswers) {
  auto http = client({.timeout = 3s, .ca_file = {}});
  const struct {
    const char* path;
    long status;
    std::string body;
    bool cut;
  } cases[] = {
      {"/failing", 500, "Internal Server Error", false},
      {"/missing", 404, "Not Found", false},
      {"/big", 200, "", true},
  };
  // A request that fails outright ends the loop, since there is no response left to look at; a
  // wrong status or body is noted with its path and the next case still runs.
  for (const auto& c : cases) {
    const auto response = http.post(http_url(c.path), "application/sdp", sdp_offer());
    ASSERT_TRUE(response.has_value()) << c.path << ": " << response.error().text();
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(response->body_cut, c.cut) << c.path;
  }
}

TEST_F(HttpClientTest, APostNeverAnsweredEndsAtTheTimeout) {
  auto http = client({.timeout = 700ms, .ca_file = {}});
  const auto started = std::chrono::steady_clock::now();
  const auto silent = http.post(http_url("/silent"), "application/sdp", sdp_offer());
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().text(), "no answer within 700 ms");
  EXPECT_EQ(silent.error().kind(), HttpError::Kind::timeout);
  // The bound sits 100 ms under the configured 700 ms to leave room for timer differences, yet
  // still catches a client that gives up early and merely reports a timeout.
  EXPECT_GE(waited, 600ms);

  const auto refused = http.post("http://127.0.0.1:1/v1/join/1", "application/sdp", "v=0");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), HttpError::Kind::refused);
}

// A GET and a POST stopped from another thread while they wait, and a request asked with a stop
// already requested.
class HttpClientStops : public HttpClientTest, public testing::WithParamInterface<const char*> {
protected:
  // Sends the method named by the test's parameter. GetParam() is a const char*, so it is wrapped
  // in a string_view to compare the text; a bare == would compare addresses.
  HttpResult request(HttpClient& http, std::string_view path, std::stop_token stop) {
    if (std::string_view(GetParam()) == "GET") return http.get(http_url(path), std::move(stop));
    return http.post(http_url(path), "application/sdp", sdp_offer(), std::move(stop));
  }
};

TEST_P(HttpClientStops, AStopEndsTheRequestUnderWay) {
  if (!environment("TESK_TEST_UNDER_WINE").empty())
    GTEST_SKIP()
        << "Wine's WinHTTP does not end a waiting call when another thread closes its handle";
  // The 30 s timeout lies far above the 10 s bound checked below, so a request that ends in time
  // was ended by the stop and not by its own limit.
  auto http = client({.timeout = 30s, .ca_file = {}});
  std::stop_source stop;
  // The 200 ms give the request time to be sent and start waiting. The thread uses `stop` by
  // reference, so it is declared after it: the jthread is destroyed, and thereby joined, first,
  // even when an ASSERT leaves the test early.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const auto response = request(http, "/silent", stop.get_token());
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(), "stopped");
  EXPECT_EQ(response.error().kind(), HttpError::Kind::stopped);
  EXPECT_LT(waited, 10s); // far below the request's own timeout
  // A stop request cannot be withdrawn, so this token is already stopped when the request begins.
  // The path is one the server does answer, so "stopped" here cannot come from a silent server.
  const auto stopped_at_once = request(http, "/v1/join", stop.get_token());
  ASSERT_FALSE(stopped_at_once.has_value());
  EXPECT_EQ(stopped_at_once.error().text(), "stopped");
  EXPECT_EQ(stopped_at_once.error().kind(), HttpError::Kind::stopped);
}

INSTANTIATE_TEST_SUITE_P(Methods, HttpClientStops, testing::Values("GET", "POST"),
                         [](const auto& test) { return std::string(test.param); });

TEST_F(HttpClientTest, AContentTypeThatIsNoHeaderValueIsRefused) {
  auto http = client();
  // An empty value, a value whose line break would begin a second header line, and one ending in a
  // bare newline. None of them fits in a single header line.
  for (const char* bad : {"", "application/sdp\r\nX-Injected: 1", "text\n"}) {
    const auto response = http.post(http_url("/echo"), bad, "v=0");
    ASSERT_FALSE(response.has_value()) << bad;
    // The value is quoted unchanged, line breaks included; for the empty one the message simply
    // has two spaces in a row.
    EXPECT_EQ(response.error().text(),
              "content type " + std::string(bad) + " is not one header value");
    EXPECT_EQ(response.error().kind(), HttpError::Kind::other);
  }
}

// Asked by the name "localhost": Wine's WinHTTP pools connections across sessions by host, and the
// figures must not count a request of the client under test that went over the connection of
// /stats.
nlohmann::json server_stats() {
  auto fresh = client();
  const auto address = environment("TESK_TEST_HTTP");
  const auto response =
      fresh.get("http://localhost" + address.substr(address.rfind(':')) + "/stats");
  if (!response) throw std::runtime_error(response.error().text());
  return nlohmann::json::parse(response->body);
}

TEST_F(HttpClientTest, KeepsTheConnectionForTheNextRequestAndPrintsItsFigures) {
  constexpr int REQUESTS = 50;
  auto http = client();
  const auto before = server_stats();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < REQUESTS; ++i) {
    const auto response = http.get(http_url("/v1/join"));
    ASSERT_TRUE(response.has_value()) << response.error().text();
  }
  // Whole microseconds per request, rounded down: 10,020 µs over 50 requests gives 200. If the
  // first request has to open the connection, that cost is spread over all fifty.
  const auto reused_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count() /
                         REQUESTS;
  const auto after = server_stats();
  // One connection for all of them (none at all under Wine, whose process-wide pool hands over the
  // one an earlier test's client left open).
  EXPECT_LE(after.at("connections").get<int>() - before.at("connections").get<int>(), 1);
  // The server does the counting, so its bytesRead is what the client sent and its bytesWritten is
  // what the client received; the printed line names them from the client's side.
  const auto read = after.at("bytesRead").get<long>() - before.at("bytesRead").get<long>();
  const auto written = after.at("bytesWritten").get<long>() - before.at("bytesWritten").get<long>();

  const auto fresh_started = std::chrono::steady_clock::now();
  // Each round builds and destroys a client, so the figure covers creating it, connecting, the
  // request and closing. The 10 here and the divisor below must change together.
  for (int i = 0; i < 10; ++i) {
    auto own = client();
    ASSERT_TRUE(own.get(http_url("/v1/join")).has_value());
  }
  const auto fresh_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - fresh_started)
                            .count() /
                        10;
  // These figures are only printed. They depend on the machine, so a limit on them would make the
  // test fail at random.
  std::printf(
      "measured: GET /v1/join over plain HTTP on loopback: %lld us per request on a kept "
      "connection, "
      "%lld us with a new client and connection; %ld bytes sent and %ld received per request\n",
      static_cast<long long>(reused_us), static_cast<long long>(fresh_us), read / REQUESTS,
      written / REQUESTS);
}

class HttpsTest : public HttpClientTest {
protected:
  // GTEST_SKIP in the base SetUp returns from that function only, so the check below runs even
  // then. Either skip is enough to keep the test body from running.
  void SetUp() override {
    HttpClientTest::SetUp();
    if (environment("TESK_TEST_HTTPS").empty()) GTEST_SKIP() << "no HTTPS servers in this run";
  }
};

TEST_F(HttpsTest, TrustsACertificateOfTheGivenCA) {
  // Calls create() directly, not through client(), because a platform that cannot take a CA file
  // should skip this test, while client() would throw and fail it.
  auto made = HttpClient::create({.timeout = 3s, .ca_file = environment("TESK_TEST_CA")});
  if (!made) GTEST_SKIP() << made.error().text(); // WinHTTP: the Windows store only
  const auto url = "https://" + environment("TESK_TEST_HTTPS") + "/v1/join";
  const auto started = std::chrono::steady_clock::now();
  const auto response = made->get(url);
  const auto first_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  const auto again_started = std::chrono::steady_clock::now();
  ASSERT_TRUE(made->get(url).has_value());
  const auto again_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - again_started)
                            .count();
  std::printf("measured: GET /v1/join over HTTPS on loopback: %lld us with the handshake, %lld us "
              "on the kept "
              "connection\n",
              static_cast<long long>(first_us), static_cast<long long>(again_us));
}

TEST_F(HttpsTest, RefusesCertificatesItCannotVerify) {
  // The system's store does not hold the test CA, and no store holds the self-signed certificate.
  auto system_store = client();
  // The server is the one the previous test accepts; only the CA file is left out, so the refusal
  // comes from the missing trust.
  const auto unknown_ca =
      system_store.get("https://" + environment("TESK_TEST_HTTPS") + "/v1/join");
  ASSERT_FALSE(unknown_ca.has_value());
  EXPECT_EQ(unknown_ca.error().text().rfind("TLS handshake failed", 0), 0U)
      << unknown_ca.error().text();
  EXPECT_EQ(unknown_ca.error().kind(), HttpError::Kind::tls);

  auto made = HttpClient::create({.timeout = 3s, .ca_file = environment("TESK_TEST_CA")});
  // The checks on the unknown CA have already run by now, so a platform without CA file support
  // skips only the self-signed half.
  if (!made) GTEST_SKIP() << made.error().text();
  const auto self_signed =
      made->get("https://" + environment("TESK_TEST_HTTPS_UNTRUSTED") + "/v1/join");
  ASSERT_FALSE(self_signed.has_value());
  EXPECT_EQ(self_signed.error().text().rfind("TLS handshake failed", 0), 0U)
      << self_signed.error().text();
  EXPECT_EQ(self_signed.error().kind(), HttpError::Kind::tls);
}

} // namespace
} // namespace tesk::platform
