// The NetherNet join bridge on loopback: a console stand-in sends its signals to the discovery
// listener, the offer reaches a stand-in of the HTTP request (or a stand-in of the server's own
// LAN port), the answer comes back with one candidate of a relay of this PC, and datagrams flow
// through that relay to the server's media socket and back.
#include "nethernet/nethernet_bridge.hpp"

#include "discovery_console.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/join_reply.hpp"
#include "tesk/proto/sdp.hpp"
#include "tesk/proto/server_data.hpp"
#include "tesk/proto/signal.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using testing::Bytes;
using testing::Console;
using testing::CONSOLE_ID;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::uint64_t HOST_ID = testing::OWN_ID; // this PC: the host the consoles see
constexpr std::uint64_t SERVER_ID = 0x0BADC0DE12345678;
constexpr std::uint64_t CONNECTION = 4242;

using testing::LOOPBACK;

const std::string OFFER =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=fingerprint:sha-256 11:22:33\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\na=ice-ufrag:cons\r\na=ice-pwd:consolepassword0123456\r\n"
    "a=setup:actpass\r\na=mid:0\r\n"
    "a=candidate:1 1 udp 2130706431 127.0.0.1 50001 typ host generation 0\r\n";
// The same offer with no candidate of its own: it is gathered until its console has been quiet.
const std::string OFFER_WITHOUT_CANDIDATES = OFFER.substr(0, OFFER.find("a=candidate:"));
const std::string TRICKLED = "candidate:2 1 udp 2130706175 127.0.0.1 50002 typ host generation 0";

// The server's answer, its one candidate at `port` of the server's (loopback) address.
std::string server_answer(std::uint16_t port, bool inline_candidate = true) {
  return "v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
         "a=fingerprint:sha-256 AB:CD:EF\r\n"
         "a=identity:eyJpZHAiOnsiZG9tYWluIjoic2VsZiJ9fQ==\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
         "a=ice-ufrag:serv\r\na=ice-pwd:serverpassword01234567\r\na=setup:active\r\na=mid:0\r\n" +
         (inline_candidate
              ? fmt::format("a=candidate:9 1 udp 2130706431 127.0.0.1 {} typ host generation 0\r\n",
                            port)
              : std::string());
}

Bytes message(std::uint64_t from, std::uint64_t to, const proto::Signal& signal) {
  return *proto::encode_discovery_packet(
      {from, proto::DiscoveryMessage{to, proto::format_signal(signal)}});
}

// The signal a console got, or nullopt.
std::optional<proto::Signal> signal_of(const std::optional<std::pair<Bytes, udp::endpoint>>& got,
                                       std::uint64_t sender = HOST_ID) {
  if (!got) return std::nullopt;
  const auto packet = proto::decode_discovery_packet(got->first);
  if (!packet || packet->sender != sender) return std::nullopt;
  const auto* text = std::get_if<proto::DiscoveryMessage>(&packet->body);
  if (!text || text->recipient != CONSOLE_ID) return std::nullopt;
  auto signal = proto::parse_signal(text->text);
  if (!signal) return std::nullopt;
  return *signal;
}

// The lines of `lines` that are not in `protected` kinds, in order: every line but candidates.
std::vector<std::string> lines_but_candidates(const std::string& sdp) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < sdp.size()) {
    const auto end = sdp.find('\n', start);
    const auto line = sdp.substr(start, end - start);
    if (!line.starts_with("a=candidate:") && !line.starts_with("c=")) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class NetherNetBridgeTest : public ::testing::Test {
protected:
  NetherNetBridgeTest() : media_(context_, LOOPBACK), lan_port_(context_, LOOPBACK) {}

  // Starts the listener and the bridge; `nethernet`: the server answered `GET /v1/join`.
  void start(bool nethernet, std::uint64_t network_id = HOST_ID) {
    network_id_ = network_id;
    state_->update([&](ServiceState& s) {
      s.nethernet = nethernet;
      s.join_secure = nethernet ? std::optional(false) : std::nullopt;
    });
    JoinRelayTiming relays;
    relays.join_deadline = 30s;
    relays.check_period = 20ms;
    relays_ = std::make_shared<JoinRelays>(context_.get_executor(), state_, relays);
    BridgeTiming timing;
    timing.assembler.quiet = 50ms;
    timing.lan_answer.quiet = 50ms;
    timing.probe_period = 200ms;
    timing.answer_wait = 100ms;
    timing.rates = rates_;
    timing.posts_per_address = posts_per_address_;
    bridge_ = std::make_shared<NetherNetBridge>(
        context_.get_executor(), state_,
        BridgeTarget{.http = {.host = "127.0.0.1", .port = 19132, .ca_file = {}},
                     .server = asio::ip::make_address("127.0.0.1"),
                     .lan_port = lan_port_.local_endpoint().port()},
        timing, [this] { return network_id_.load(); }, relays_,
        [this](std::vector<std::string> urls, std::string body, JoinPoster::Done done) {
          {
            std::lock_guard lock(mutex_);
            urls_ = urls;
            bodies_.push_back(body);
            if (hold_posts_) {
              held_.push_back(std::move(done));
              return true;
            }
          }
          JoinPostOutcome outcome = outcome_;
          outcome.url = urls.back();
          done(std::move(outcome));
          return true;
        },
        driven_clock_ ? SteadyNow([this] { return clock_.load(); }) : SteadyNow(steady_now));
    DiscoverySource source{
        .advert =
            [] {
              ServerAdvert advert;
              advert.name = "Server";
              return std::optional(advert);
            },
        .network_id = [this] { return network_id_.load(); },
        .accepts_sender = [](const asio::ip::address&) { return true; },
        .message =
            [bridge = bridge_](std::uint64_t console, std::uint64_t host, std::string_view text,
                               const udp::endpoint& from,
                               std::weak_ptr<DiscoveryListener> listener) {
              bridge->on_console_message(console, host, text, from, std::move(listener));
            },
    };
    auto bound = DiscoveryListener::bind(context_.get_executor(), LOOPBACK, std::move(source));
    ASSERT_TRUE(bound.has_value()) << bound.error().text();
    listen_ = (*bound)->local_endpoint();
    asio::co_spawn(context_, DiscoveryListener::run(std::move(*bound)), asio::detached);
    asio::co_spawn(context_, NetherNetBridge::run(bridge_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }

  ~NetherNetBridgeTest() override {
    asio::post(context_, [this] { // the POSTs held under way end, as the poster's would
      for (auto& done : held_)
        done(JoinPostOutcome{});
    });
    work_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool log_has(const std::string& line, std::chrono::milliseconds patience = 3s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
      const bool found = state_->read(
          [&](const ServiceState& s) { return std::ranges::find(s.log, line) != s.log.end(); });
      if (found) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // The console's offer: one candidate by CANDIDATEADD before it, as werift sends.
  void offer(Console& console) {
    console.send(
        message(CONSOLE_ID, HOST_ID, {proto::SignalType::CandidateAdd, CONNECTION, TRICKLED}),
        listen_);
    console.send(
        message(CONSOLE_ID, HOST_ID, {proto::SignalType::ConnectRequest, CONNECTION, OFFER}),
        listen_);
  }

  // Sends one datagram to the answer's candidate and expects it back through the relay.
  void media_round_trip(Console& console, const proto::Signal& answer) {
    const auto candidates = proto::sdp_candidates(answer.data);
    ASSERT_EQ(candidates.size(), 1U) << answer.data;
    EXPECT_EQ(candidates[0].type, "host");
    EXPECT_EQ(candidates[0].address, "127.0.0.1");
    const udp::endpoint relay(asio::ip::make_address("127.0.0.1"), candidates[0].port);
    EXPECT_NE(relay.port(), media_.local_endpoint().port()) << "the console must go through the PC";
    console.send(Bytes{1, 2, 3}, relay);
    std::array<std::uint8_t, 16> buffer{};
    udp::endpoint from;
    const auto size = media_.receive_from(asio::buffer(buffer), from); // blocks: the test's thread
    EXPECT_EQ(size, 3U);
    media_.send_to(asio::buffer(std::array<std::uint8_t, 2>{9, 9}), from);
    const auto back = console.receive(3s);
    ASSERT_TRUE(back.has_value()) << "nothing came back through the relay";
    EXPECT_EQ(back->first, (Bytes{9, 9}));
    EXPECT_EQ(back->second, relay);
  }

  // Returns once the listener has handled every datagram `console` sent before: it answers a
  // search only after them.
  void handled_so_far(Console& console) {
    console.send(*proto::encode_discovery_packet({CONSOLE_ID, proto::DiscoveryRequest{}}), listen_);
    const auto response = console.receive(3s);
    ASSERT_TRUE(response.has_value()) << "no Response to the search";
    const auto packet = proto::decode_discovery_packet(response->first);
    ASSERT_TRUE(packet && std::holds_alternative<proto::DiscoveryResponse>(packet->body));
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  bool driven_clock_ = false; // the bridge's decisions read clock_, which the test moves
  std::atomic<Clock::time_point> clock_{Clock::time_point{} + std::chrono::hours(1)};
  std::shared_ptr<JoinRelays> relays_;
  std::shared_ptr<NetherNetBridge> bridge_;
  std::atomic<std::uint64_t> network_id_{HOST_ID}; // the id this host answers as now
  udp::socket media_;    // the server's WebRTC socket (used from the test's thread only)
  udp::socket lan_port_; // the server's UDP 7551 (used from the test's thread only)
  udp::endpoint listen_;
  JoinPostOutcome outcome_;
  OfferRates rates_;
  std::size_t posts_per_address_ = BridgeTiming{}.posts_per_address;
  bool hold_posts_ = false; // POSTs stay under way until the test ends
  std::vector<JoinPoster::Done> held_;
  std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

TEST_F(NetherNetBridgeTest, AnOfferOverHttpGetsTheAnswerWithTheRelaysCandidateAndMediaFlows) {
  outcome_.response = platform::HttpResponse{
      .status = 200, .body = server_answer(media_.local_endpoint().port()), .body_cut = false};
  start(true);
  Console console("127.0.0.1");
  offer(console);
  const auto answer = signal_of(console.receive(3s));
  ASSERT_TRUE(answer.has_value()) << "no CONNECTRESPONSE";
  EXPECT_EQ(answer->type, proto::SignalType::ConnectResponse);
  EXPECT_EQ(answer->connection_id, CONNECTION);
  EXPECT_EQ(lines_but_candidates(answer->data),
            lines_but_candidates(server_answer(media_.local_endpoint().port())))
      << "only candidates may change";
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(urls_.size(), 1U);
    EXPECT_EQ(urls_[0], fmt::format("http://127.0.0.1:19132/v1/join/{}", CONSOLE_ID));
    ASSERT_EQ(bodies_.size(), 1U);
    EXPECT_EQ(proto::sdp_candidates(bodies_[0]).size(), 2U)
        << "the trickled candidate is in the offer";
    EXPECT_THAT(bodies_[0], HasSubstr("a=fingerprint:sha-256 11:22:33\r\n"));
  }
  EXPECT_TRUE(log_has("console 127.0.0.1 joining over NetherNet"));
  EXPECT_TRUE(log_has("NetherNet joins go over HTTP to 127.0.0.1:19132"));
  media_round_trip(console, *answer);
  EXPECT_TRUE(log_has("console 127.0.0.1 joined over NetherNet"));
  EXPECT_EQ(relays_->relay_count(), 1U);
}

// A plain offer delivered twice (a datagram repeated on the way), while the first is gathered or
// after its answer: one POST, one relay, and the repeat gets the same answer or nothing.
class NetherNetRepeatedOffer : public NetherNetBridgeTest,
                               public ::testing::WithParamInterface<bool /* after the answer */> {};

TEST_P(NetherNetRepeatedOffer, IsAnsweredAsTheFirstNeverJoinedTwice) {
  const bool after_answer = GetParam();
  outcome_.response = platform::HttpResponse{
      .status = 200, .body = server_answer(media_.local_endpoint().port()), .body_cut = false};
  driven_clock_ = true;
  start(true);
  Console console("127.0.0.1");
  const auto datagram =
      message(CONSOLE_ID, HOST_ID,
              {proto::SignalType::ConnectRequest, CONNECTION, OFFER_WITHOUT_CANDIDATES});
  console.send(datagram, listen_);
  std::optional<proto::Signal> first;
  if (after_answer) {
    handled_so_far(console);
    clock_ = clock_.load() + 50ms; // the console has been quiet: the offer is complete
    first = signal_of(console.receive(3s));
    ASSERT_TRUE(first.has_value()) << "no CONNECTRESPONSE";
  }
  console.send(datagram, listen_);
  if (!after_answer) { // the repeat came while the first was gathered
    handled_so_far(console);
    clock_ = clock_.load() + 50ms;
    first = signal_of(console.receive(3s));
  }
  ASSERT_TRUE(first.has_value()) << "no CONNECTRESPONSE";
  EXPECT_EQ(first->type, proto::SignalType::ConnectResponse);
  const auto second = signal_of(console.receive(after_answer ? 3s : 500ms));
  if (after_answer) {
    ASSERT_TRUE(second.has_value()) << "the repeat is answered as the first was";
    EXPECT_EQ(second->type, proto::SignalType::ConnectResponse);
    EXPECT_EQ(second->data, first->data) << "the same relay, not a second one";
  } else {
    EXPECT_FALSE(second.has_value()) << "one offer gathered, one answer";
  }
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(bodies_.size(), 1U) << "one POST";
  }
  EXPECT_EQ(relays_->relay_count(), 1U);
}

INSTANTIATE_TEST_SUITE_P(When, NetherNetRepeatedOffer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& when) {
                           return when.param ? "AfterTheAnswer" : "WhileGathered";
                         });

// A plain offer delivered twice while its POST is under way: the repeat gets nothing, and is not
// posted again.
TEST_F(NetherNetBridgeTest, ARepeatedOfferWhileItsPostIsUnderWayIsNotPostedAgain) {
  hold_posts_ = true;
  start(true);
  Console console("127.0.0.1");
  const auto datagram =
      message(CONSOLE_ID, HOST_ID, {proto::SignalType::ConnectRequest, CONNECTION, OFFER});
  console.send(datagram, listen_);
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    std::lock_guard lock(mutex_);
    if (!bodies_.empty()) break;
  }
  console.send(datagram, listen_);
  EXPECT_FALSE(console.receive(300ms).has_value()) << "nothing decided yet: nothing to answer";
  std::lock_guard lock(mutex_);
  EXPECT_EQ(bodies_.size(), 1U);
}

// A console that discovered the server under one id keeps signalling to it after this host's id
// changed (the server stopped answering pings for a while): its offer is carried, and answered
// under the id it named.
TEST_F(NetherNetBridgeTest, AnOfferToTheIdTheConsoleDiscoveredIsAnsweredUnderThatId) {
  outcome_.response = platform::HttpResponse{
      .status = 200, .body = server_answer(media_.local_endpoint().port()), .body_cut = false};
  constexpr std::uint64_t DISCOVERED = 0x1111222233334444;
  start(true, DISCOVERED);
  Console console("127.0.0.1");
  console.send(*proto::encode_discovery_packet({CONSOLE_ID, proto::DiscoveryRequest{}}), listen_);
  ASSERT_TRUE(console.receive(3s).has_value()) << "no Response under the first id";
  network_id_ = HOST_ID; // the id changes
  console.send(
      message(CONSOLE_ID, DISCOVERED, {proto::SignalType::ConnectRequest, CONNECTION, OFFER}),
      listen_);
  const auto answer = signal_of(console.receive(3s), DISCOVERED);
  ASSERT_TRUE(answer.has_value()) << "no CONNECTRESPONSE under the discovered id";
  EXPECT_EQ(answer->type, proto::SignalType::ConnectResponse);
  console.send(
      message(CONSOLE_ID, 0x9999, {proto::SignalType::ConnectRequest, CONNECTION + 1, OFFER}),
      listen_);
  EXPECT_FALSE(console.receive(500ms).has_value()) << "an id this host never answered under";
}

struct Refusal {
  const char* name;
  std::function<Result<platform::HttpResponse>()> response;
  bool timed_out;
  std::uint32_t code;
  const char* line;
};

class NetherNetRefusal : public NetherNetBridgeTest,
                         public ::testing::WithParamInterface<Refusal> {};

TEST_P(NetherNetRefusal, EndsInTheRightErrorAndOneLine) {
  outcome_.response = GetParam().response();
  outcome_.timed_out = GetParam().timed_out;
  start(true);
  Console console("127.0.0.1");
  offer(console);
  const auto error = signal_of(console.receive(3s));
  ASSERT_TRUE(error.has_value()) << "no CONNECTERROR";
  EXPECT_EQ(error->type, proto::SignalType::ConnectError);
  EXPECT_EQ(error->connection_id, CONNECTION);
  EXPECT_EQ(error->data, std::to_string(GetParam().code));
  EXPECT_TRUE(log_has(GetParam().line)) << GetParam().line;
  EXPECT_EQ(relays_->relay_count(), 0U) << "no relay for a refused join";
}

platform::HttpResponse http(long status, std::string body) {
  return {.status = status, .body = std::move(body), .body_cut = false};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, NetherNetRefusal,
    ::testing::Values(
        Refusal{
            "code37", [] { return http(200, "37\n"); }, false, 37,
            "console 127.0.0.1 refused by the server: identity not allowed (37); the server lets "
            "in only joins whose offer carries a signed identity it accepts; whether the offer "
            "a console sends over the LAN carries one it accepts is not known"},
        Refusal{"noCandidate", [] { return http(200, server_answer(1, false)); }, false, 17,
                "console 127.0.0.1 refused by the server: its answer has no UDP candidate (17)"},
        Refusal{
            "down",
            []() -> Result<platform::HttpResponse> { return fail("Couldn't connect to server"); },
            false, 24,
            "console 127.0.0.1 could not join over NetherNet: the server's signalling is "
            "unreachable (Couldn't connect to server) (24)"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(NetherNetBridgeTest, WithoutAnyWayAnOfferGetsNoSignalingChannel) {
  start(false);
  Console console("127.0.0.1");
  offer(console);
  const auto error = signal_of(console.receive(3s));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->data, "24");
  EXPECT_TRUE(log_has("console 127.0.0.1 could not join over NetherNet: the server takes no "
                      "NetherNet offers (24)"));
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(bodies_.empty()) << "nothing to POST to";
}

// One console address floods offers; what is carried or refused (sorted connection ids), and the
// Activity lines about the console.
struct Flood {
  std::vector<std::uint64_t> refused;
  std::size_t posted = 0;
  std::vector<std::string> lines;
};

// With POSTs held under way: a few offers are carried, the rest answered with CONNECTERROR 16,
// and the Activity list gets one line about the console.
class NetherNetFlood : public NetherNetBridgeTest {
protected:
  Flood flood(std::uint64_t offers) {
    hold_posts_ = true;
    start(true);
    Console console("127.0.0.1");
    for (std::uint64_t connection = 1; connection <= offers; ++connection) {
      console.send(
          message(CONSOLE_ID, HOST_ID, {proto::SignalType::ConnectRequest, connection, OFFER}),
          listen_);
    }
    Flood out;
    while (const auto error = signal_of(console.receive(1s))) {
      EXPECT_EQ(error->type, proto::SignalType::ConnectError);
      EXPECT_EQ(error->data, "16");
      out.refused.push_back(error->connection_id);
    }
    std::ranges::sort(out.refused);
    {
      std::lock_guard lock(mutex_);
      out.posted = bodies_.size();
    }
    EXPECT_EQ(bridge_->refusals(), out.refused.size());
    out.lines = state_->read([](const ServiceState& s) {
      std::vector<std::string> lines;
      std::ranges::copy_if(s.log, std::back_inserter(lines), [](const std::string& line) {
        return line.starts_with("console 127.0.0.1 could not join");
      });
      return lines;
    });
    return out;
  }
};

TEST_F(NetherNetFlood, OffersBeyondTheRateAreRefusedAsTheyComeWithOneLine) {
  rates_ = {.period = 10s, .offers = 3};
  posts_per_address_ = 10;
  const auto got = flood(6);
  EXPECT_EQ(got.refused, (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(got.posted, 3U);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"console 127.0.0.1 could not join over "
                                                 "NetherNet: too many offers from it (16)"}))
      << "one line per console address and period";
}

TEST_F(NetherNetFlood, AnAddressHasTwoPostsUnderWayAtMost) {
  const auto got = flood(3);
  EXPECT_EQ(got.refused, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(got.posted, 2U);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"console 127.0.0.1 could not join over "
                                                 "NetherNet: too many joins at once (16)"}));
}

// The server's candidate comes by CANDIDATEADD before its answer (werift's order) or after it
// (libwebrtc's: it answers before it gathers).
class NetherNetLanPort : public NetherNetBridgeTest,
                         public ::testing::WithParamInterface<bool /* candidate after */> {};

TEST_P(NetherNetLanPort, TakesTheSignalsWhenHttpIsMissing) {
  const bool candidate_after = GetParam();
  start(false);
  // The probe: a Request from this PC, answered with the server's ServerData.
  std::array<std::uint8_t, 8192> buffer{};
  udp::endpoint pc;
  auto size = lan_port_.receive_from(asio::buffer(buffer), pc);
  auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
  ASSERT_TRUE(packet.has_value());
  ASSERT_TRUE(std::holds_alternative<proto::DiscoveryRequest>(packet->body));
  EXPECT_EQ(packet->sender, HOST_ID);
  proto::ServerData data;
  data.server_name = "Lan Port Server";
  data.game_version = "1.26.51";
  data.max_players = 10;
  data.connection_type = 4;
  const auto response = *proto::encode_discovery_packet(
      {SERVER_ID, proto::DiscoveryResponse{proto::encode_server_data(data)}});
  lan_port_.send_to(asio::buffer(response), pc);
  ASSERT_TRUE(log_has(fmt::format("NetherNet joins go over the server's LAN port 127.0.0.1:{}",
                                  lan_port_.local_endpoint().port())));
  EXPECT_EQ(state_->read([](const ServiceState& s) { return s.lan_port_advert; })->name,
            "Lan Port Server");

  Console console("127.0.0.1");
  console.send(message(CONSOLE_ID, HOST_ID, {proto::SignalType::ConnectRequest, CONNECTION, OFFER}),
               listen_);
  // The offer reaches the server as the console's, unchanged.
  for (;;) {
    size = lan_port_.receive_from(asio::buffer(buffer), pc);
    packet = proto::decode_discovery_packet(std::span(buffer).first(size));
    ASSERT_TRUE(packet.has_value());
    if (!std::holds_alternative<proto::DiscoveryRequest>(packet->body)) break; // a later probe
  }
  EXPECT_EQ(packet->sender, CONSOLE_ID);
  const auto* carried = std::get_if<proto::DiscoveryMessage>(&packet->body);
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->recipient, SERVER_ID);
  EXPECT_EQ(carried->text,
            proto::format_signal({proto::SignalType::ConnectRequest, CONNECTION, OFFER}));

  // The server trickles its candidate, then answers without it, or the other way round.
  const auto candidate =
      fmt::format("candidate:9 1 udp 2130706431 127.0.0.1 {} typ host generation 0",
                  media_.local_endpoint().port());
  std::vector<proto::Signal> signals{
      {proto::SignalType::CandidateAdd, CONNECTION, candidate},
      {proto::SignalType::ConnectResponse, CONNECTION, server_answer(0, false)}};
  if (candidate_after) std::ranges::reverse(signals);
  for (const auto& signal : signals) {
    const auto datagram = message(SERVER_ID, CONSOLE_ID, signal);
    lan_port_.send_to(asio::buffer(datagram), pc);
  }
  const auto answer = signal_of(console.receive(3s));
  ASSERT_TRUE(answer.has_value()) << "no CONNECTRESPONSE";
  EXPECT_EQ(answer->type, proto::SignalType::ConnectResponse);
  EXPECT_TRUE(log_has("console 127.0.0.1 joining over NetherNet"));
  media_round_trip(console, *answer);
  EXPECT_TRUE(log_has("console 127.0.0.1 joined over NetherNet"));
}

INSTANTIATE_TEST_SUITE_P(CandidateOrder, NetherNetLanPort, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& order) {
                           return order.param ? "CandidateAfterTheAnswer"
                                              : "CandidateBeforeTheAnswer";
                         });

} // namespace
} // namespace tesk::core
