// The NetherNet discovery listener on loopback: who gets a Response, what it decodes to, what a
// taken port shows, signals in Reliable packets as the game sends them, and this host's own
// packets come back.
#include "nethernet/discovery_listener.hpp"

#include "discovery_console.hpp"
#include "fake_server.hpp"
#include "nethernet/network_id.hpp"
#include "tesk/net/address.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/server_data.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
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

// Runs a discovery listener against a console on loopback and checks what comes back, packet by
// packet. The fixture binds the listener, spawns its coroutine and runs the io_context on a second
// thread, while the test body sends and receives on its own. The callbacks handed to the listener
// run on that second thread, so they read atomic switches and record senders and messages under a
// mutex. Silence is checked with short waits, while an expected datagram gets up to five seconds.
// The last tests need no thread: they run a context themselves or call plain functions.
constexpr std::uint64_t NETWORK_ID = 0x5A3C19E077D24B81;

// With the default port 0 the system picks a free port at bind time, so a caller must ask the
// bound socket for the real one.
udp::endpoint at(const char* address, unsigned short port = 0) {
  return {asio::ip::make_address(address), port};
}

ServerAdvert sample_advert() {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the "a"
  // of "aSMP" would become part of the \xa7 escape.
  return {.name = "Remote \xc2\xa7"
                  "aSMP",
          .protocol = 2193,
          .version = "1.26.51",
          .level = "Bedrock level",
          .players = 3,
          .max_players = 20,
          .game_type = 1};
}

// The listener on its own thread, bound to an ephemeral loopback port.
class DiscoveryListenerTest : public ::testing::Test {
protected:
  // Bind first, then spawn, then start the thread: run() would return at once if it found no work
  // in the context.
  DiscoveryListenerTest() {
    DiscoverySource source{
        .advert = [this]() -> std::optional<ServerAdvert> {
          // An empty advert stands for a server that does not speak NetherNet. The tests flip the
          // switch while the listener runs.
          if (!speaks_nethernet_) return std::nullopt;
          return sample_advert();
        },
        .network_id = [] { return NETWORK_ID; },
        // While `foreign_` is set, every sender counts as outside the local network.
        .accepts_sender =
            [this](const asio::ip::address& sender) {
              {
                const std::lock_guard lock(mutex_);
                // Recorded before the verdict, so refused senders are in the list too.
                senders_.push_back(sender);
              }
              return !foreign_;
            },
        .message =
            [this](std::uint64_t console_id, std::uint64_t /*recipient*/, std::string_view text,
                   const udp::endpoint& from, std::weak_ptr<DiscoveryListener> listener) {
              const std::lock_guard lock(mutex_);
              // The text arrives as a view, so a copy is kept for the test thread to read later.
              messages_.push_back({console_id, std::string(text), from});
              // Kept so that reply() can send through the same listener. Being weak, it does not
              // keep the listener alive.
              listener_ = std::move(listener);
            },
    };
    auto bound = DiscoveryListener::bind(context_.get_executor(), at("127.0.0.1"),
                                         std::move(source), {.resend = RESEND});
    EXPECT_TRUE(bound.has_value()) << bound.error().text();
    // Must be read before the next line moves the listener into its coroutine; the tests send to
    // this port.
    listen_ = (*bound)->local_endpoint();
    asio::co_spawn(context_, DiscoveryListener::run(std::move(*bound)), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~DiscoveryListenerTest() override {
    // The listener goes on waiting for datagrams, so without the stop run() would not return and
    // the join would hang. The join must finish before the members used by the callbacks are
    // destroyed.
    context_.stop();
    thread_.join();
  }

  // Returns a copy made under the lock, so the caller can look at it while the listener thread
  // goes on adding.
  std::vector<asio::ip::address> senders() {
    const std::lock_guard lock(mutex_);
    return senders_;
  }

  // One call of the message callback: who signalled, what it said and the endpoint an answer has
  // to go to.
  struct Handed {
    std::uint64_t console_id;
    std::string text;
    udp::endpoint from;
  };
  // A snapshot without waiting. It suits checks that nothing was handed on, or that a later answer
  // shows the work is done.
  std::vector<Handed> messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages handed on, once there are `count` (the Ack may come before the hand-over).
  std::vector<Handed> messages(std::size_t count) {
    // Polls for at most five seconds. On a timeout the shorter list is returned, so the caller has
    // to check the size before it indexes.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (messages().size() < count && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    return messages();
  }

  // Sends `packet` through the listener, on its executor, as the bridge does.
  void reply(const proto::DiscoveryPacket& packet, const udp::endpoint& to) {
    // The weak pointer is copied under the lock and used outside it. Until a first message has
    // been handed on it is empty, and the posted task sends nothing.
    std::weak_ptr<DiscoveryListener> listener;
    {
      const std::lock_guard lock(mutex_);
      listener = listener_;
    }
    // Captures by value, because the task runs later on the listener's thread, when the caller's
    // packet and endpoint may be gone.
    asio::post(context_, [listener, packet, to] {
      if (const auto alive = listener.lock()) alive->send(packet, to);
    });
  }

  // Short, so that the tests can wait for a re-send and then watch four periods of silence, 600
  // ms, without taking long.
  static constexpr std::chrono::milliseconds RESEND{150};

  // Atomic because the test thread writes the switches while the callbacks read them on the
  // listener's thread.
  std::atomic<bool> speaks_nethernet_ = true;
  std::atomic<bool> foreign_ = false;
  std::mutex mutex_;
  std::vector<asio::ip::address> senders_; // every address the sender rule was asked about
  std::vector<Handed> messages_;
  std::weak_ptr<DiscoveryListener> listener_;
  // Declared after the mutex and the lists, so it is destroyed before them: a coroutine still held
  // by the context goes away while the members its callbacks point to exist.
  asio::io_context context_;
  udp::endpoint listen_;
  std::thread thread_;
};

TEST_F(DiscoveryListenerTest, RequestGetsAResponseThatDecodesToTheAdvert) {
  Console console("127.0.0.1");
  console.send(testing::discovery_request(), listen_);
  const auto answer = console.receive(5s);
  ASSERT_TRUE(answer.has_value()) << "no Response";
  EXPECT_EQ(answer->second, listen_) << "answered from the listening socket";

  const auto packet = proto::decode_discovery_packet(answer->first);
  ASSERT_TRUE(packet.has_value()) << packet.error().text();
  // The packet's sender is the id from the source's network_id callback, which is how a console
  // learns whom to signal.
  EXPECT_EQ(packet->sender, NETWORK_ID);
  const auto* response = std::get_if<proto::DiscoveryResponse>(&packet->body);
  ASSERT_NE(response, nullptr) << "not a Response";
  const auto data = proto::decode_server_data(response->server_data);
  ASSERT_TRUE(data.has_value()) << data.error().text();
  EXPECT_EQ(data->version, 7);
  EXPECT_EQ(data->server_name, "Remote \xc2\xa7"
                               "aSMP");
  EXPECT_EQ(data->protocol, 2193);
  EXPECT_EQ(data->game_version, "1.26.51");
  EXPECT_EQ(data->level_name, "Bedrock level");
  EXPECT_EQ(data->players, 3);
  EXPECT_EQ(data->max_players, 20);
  EXPECT_EQ(data->game_type, 1);
  // The nonce is the network id in hex: 0x5A3C19E077D24B81 becomes sixteen lower-case digits.
  EXPECT_EQ(data->nonce, "5a3c19e077d24b81");
  EXPECT_EQ(data->connection_type, 4);
  EXPECT_FALSE(data->accepts_online_auth);
  EXPECT_TRUE(data->accepts_self_signed_auth);
}

TEST_F(DiscoveryListenerTest, ForeignSenderGetsNothing) {
  Console console("127.0.0.1");
  // Set before the send, and cleared again after the wait, so the first Request is judged as
  // foreign and the second as local.
  foreign_ = true;
  console.send(testing::discovery_request(), listen_);
  EXPECT_FALSE(console.receive(300ms).has_value()) << "a sender outside the network got an answer";
  foreign_ = false;
  console.send(testing::discovery_request(), listen_);
  EXPECT_TRUE(console.receive(5s).has_value());
  const auto asked = senders();
  // One question for each of the two Requests. The refused one counts as well, which shows that
  // the silence came from the rule and not from a lost datagram.
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[0], at("127.0.0.1").address()) << "the rule judges the datagram's source";
}

TEST_F(DiscoveryListenerTest, BadDatagramsAndNonRequestsGetNothing) {
  Console console("127.0.0.1");
  Bytes bad_checksum = testing::discovery_request();
  // Flips a single bit of a good Request, so its length stays right and just its content is
  // damaged.
  bad_checksum[5] ^= 0x40;
  const Bytes message = *proto::encode_discovery_packet(
      {CONSOLE_ID, proto::DiscoveryMessage{NETWORK_ID, "CONNECTREQUEST 1 v=0"}});
  const Bytes response = *proto::encode_discovery_packet(
      {CONSOLE_ID, proto::DiscoveryResponse{proto::encode_server_data({})}});
  // Five datagrams without an answer: a damaged Request, 64 zero bytes, a well-formed Message, a
  // well-formed Response and an empty datagram. None of them may stop the listener from serving
  // the Request that follows.
  for (const auto& ignored : {bad_checksum, Bytes(64, 0), message, response, Bytes{}})
    console.send(ignored, listen_);
  // The listener handles datagrams in order: the answer to this Request is the first one.
  console.send(testing::discovery_request(), listen_);
  const auto answer = console.receive(5s);
  ASSERT_TRUE(answer.has_value()) << "no Response to the good Request";
  const auto packet = proto::decode_discovery_packet(answer->first);
  ASSERT_TRUE(packet.has_value());
  EXPECT_TRUE(std::holds_alternative<proto::DiscoveryResponse>(packet->body));
  // The first answer does not show which datagram caused it. Had one of the five been answered as
  // well, a second datagram would turn up here.
  EXPECT_FALSE(console.receive(300ms).has_value()) << "a second datagram came back";
}

TEST_F(DiscoveryListenerTest, NoAnswerWhileTheServerDoesNotSpeakNetherNet) {
  Console console("127.0.0.1");
  speaks_nethernet_ = false;
  console.send(testing::discovery_request(), listen_);
  EXPECT_FALSE(console.receive(300ms).has_value());
  // The advert is asked for anew at each Request, so the listener starts to answer without being
  // bound again.
  speaks_nethernet_ = true;
  console.send(testing::discovery_request(), listen_);
  EXPECT_TRUE(console.receive(5s).has_value());
}

proto::DiscoveryPacket decoded(const std::optional<std::pair<Bytes, udp::endpoint>>& datagram) {
  // A missing or undecodable datagram becomes a default packet, so callers can compare the result
  // directly and fail there instead of reading an empty optional.
  if (!datagram) return {};
  const auto packet = proto::decode_discovery_packet(datagram->first);
  EXPECT_TRUE(packet.has_value()) << packet.error().text();
  return packet.value_or(proto::DiscoveryPacket{});
}

Bytes reliable_from_console(std::uint64_t sequence, const std::string& text,
                            std::uint64_t recipient = NETWORK_ID) {
  // The nonce is fixed, so two calls with the same sequence describe the same packet, and a new
  // sequence makes it a new one. The recipient stands both in the packet and in the message inside
  // it; a test changes both to address another host.
  return *proto::encode_discovery_packet(
      {CONSOLE_ID, proto::DiscoveryReliable{.recipient = recipient,
                                            .nonce = 0xC0FFEE,
                                            .sequence = sequence,
                                            .message_sender = CONSOLE_ID,
                                            .message = {recipient, text}}});
}

// A console that signals as the game does: its offer in a Reliable packet, sent three times.
TEST_F(DiscoveryListenerTest, AReliableOfferIsAcknowledgedEveryTimeAndHandedOnOnce) {
  Console console("127.0.0.1");
  const std::string offer = "CONNECTREQUEST 42 v=0\r\na=ice-ufrag:x\r\n";
  for (int copy = 0; copy < 3; ++copy) {
    // Each copy waits for its own Ack before the next is sent, so an Ack held back for duplicates
    // would show as a missing answer.
    console.send(reliable_from_console(1, offer), listen_);
    const auto ack = decoded(console.receive(5s));
    // The Ack is addressed to the console and repeats the nonce and sequence of the packet it
    // confirms.
    EXPECT_EQ(ack,
              (proto::DiscoveryPacket{NETWORK_ID, proto::DiscoveryAck{CONSOLE_ID, 0xC0FFEE, 1}}))
        << "copy " << copy;
  }
  // A Request after them: its Response is the next datagram, so every Ack came before it.
  console.send(testing::discovery_request(), listen_);
  EXPECT_TRUE(std::holds_alternative<proto::DiscoveryResponse>(decoded(console.receive(5s)).body));
  // No waiting is needed here: the Response to the later Request shows that the three copies
  // before it have been dealt with.
  const auto handed = messages();
  ASSERT_EQ(handed.size(), 1U) << "handed on once";
  EXPECT_EQ(handed[0].console_id, CONSOLE_ID);
  EXPECT_EQ(handed[0].text, offer);

  // For another host: no Ack, nothing handed on.
  console.send(reliable_from_console(2, offer, NETWORK_ID + 1), listen_);
  EXPECT_FALSE(console.receive(300ms).has_value());
  EXPECT_EQ(messages().size(), 1U);
}

TEST_F(DiscoveryListenerTest, AConsoleThatSignalledReliablyGetsReliableAnswersUntilItAcks) {
  Console console("127.0.0.1");
  console.send(reliable_from_console(1, "CONNECTREQUEST 42 v=0"), listen_);
  ASSERT_TRUE(console.receive(5s).has_value()) << "no Ack";
  ASSERT_EQ(messages(1).size(), 1U);
  // The source endpoint of the console's datagram. The answer has to go back to this port, since
  // the console listens on no other.
  const auto console_at = messages()[0].from;
  // A plain Message goes in, and the listener itself wraps it in a Reliable, because this
  // console's own signal came in one.
  reply({NETWORK_ID, proto::DiscoveryMessage{CONSOLE_ID, "CONNECTRESPONSE 42 v=0"}}, console_at);
  const auto first = decoded(console.receive(5s));
  const auto* reliable = std::get_if<proto::DiscoveryReliable>(&first.body);
  ASSERT_NE(reliable, nullptr) << "the answer is not a Reliable";
  EXPECT_EQ(first.sender, NETWORK_ID);
  EXPECT_EQ(reliable->message, (proto::DiscoveryMessage{CONSOLE_ID, "CONNECTRESPONSE 42 v=0"}));
  EXPECT_EQ(reliable->message_sender, NETWORK_ID);
  // Not acknowledged: the same packet comes again.
  EXPECT_EQ(decoded(console.receive(5s)), first);
  // Echoes the nonce and sequence of the answer, which is what lets the listener match the Ack to
  // the packet it keeps re-sending.
  console.send(
      *proto::encode_discovery_packet(
          {CONSOLE_ID, proto::DiscoveryAck{NETWORK_ID, reliable->nonce, reliable->sequence}}),
      listen_);
  std::this_thread::sleep_for(50ms); // a re-send already on its way may still come
  // Drains re-sends that were queued before the Ack took effect, until 10 ms pass without one.
  // Otherwise the check below could count an old copy as a new one.
  while (console.receive(10ms)) {
  }
  EXPECT_FALSE(console.receive(4 * RESEND).has_value()) << "re-sent after its Ack";
}

TEST_F(DiscoveryListenerTest, AConsoleThatSignalledPlainlyGetsPlainAnswers) {
  Console console("127.0.0.1");
  console.send(*proto::encode_discovery_packet(
                   {CONSOLE_ID, proto::DiscoveryMessage{NETWORK_ID, "CONNECTREQUEST 42 v=0"}}),
               listen_);
  // Unlike a Reliable, a plain Message gets no Ack. The hand-over is checked next, so this silence
  // cannot mean that the packet was lost.
  ASSERT_TRUE(console.receive(300ms) == std::nullopt) << "a plain Message got an answer";
  ASSERT_EQ(messages(1).size(), 1U);
  reply({NETWORK_ID, proto::DiscoveryMessage{CONSOLE_ID, "CONNECTRESPONSE 42 v=0"}},
        messages()[0].from);
  // The packet comes out as it was given to reply(), without the Reliable wrapping.
  EXPECT_EQ(decoded(console.receive(5s)),
            (proto::DiscoveryPacket{
                NETWORK_ID, proto::DiscoveryMessage{CONSOLE_ID, "CONNECTRESPONSE 42 v=0"}}));
  EXPECT_FALSE(console.receive(4 * RESEND).has_value()) << "a plain Message was re-sent";
}

// A server on this PC whose LAN port is this listener: this host's own Request and signals come
// back to it. Answering them loops one offer into endless POSTs.
TEST_F(DiscoveryListenerTest, PacketsWithThisHostsOwnIdAreDropped) {
  Console console("127.0.0.1");
  // All three packets carry this host's id as sender. The two signals are addressed to this host
  // too, so the rule about other recipients cannot explain the silence.
  console.send(testing::discovery_request(NETWORK_ID), listen_);
  console.send(*proto::encode_discovery_packet(
                   {NETWORK_ID, proto::DiscoveryMessage{NETWORK_ID, "CONNECTREQUEST 1 v=0"}}),
               listen_);
  console.send(*proto::encode_discovery_packet(
                   {NETWORK_ID, proto::DiscoveryReliable{.recipient = NETWORK_ID,
                                                         .nonce = 1,
                                                         .sequence = 1,
                                                         .message_sender = NETWORK_ID,
                                                         .message = {NETWORK_ID, "x 1 y"}}}),
               listen_);
  EXPECT_FALSE(console.receive(300ms).has_value()) << "this host answered itself";
  EXPECT_TRUE(messages().empty()) << "this host's own signal was handed on";
  // The same socket with another sender id is answered: the packets above were dropped for their
  // id, not for their address.
  console.send(testing::discovery_request(), listen_);
  EXPECT_TRUE(console.receive(5s).has_value()) << "another console's Request went unanswered";
}

TEST(DiscoveryListenerBind, TakenPortIsReportedLikeTheBeacons) {
  asio::io_context context;
  // Holds the port for the whole test, so the listener's bind to the same endpoint has to fail.
  udp::socket taken(context, at("127.0.0.1"));
  const auto endpoint = taken.local_endpoint();
  auto state = std::make_shared<SharedState>();
  DiscoverySource source{.advert = [] { return std::optional(sample_advert()); },
                         .network_id = [] { return NETWORK_ID; }};
  asio::co_spawn(context, run_discovery_listener(endpoint, std::move(source), state),
                 asio::detached);
  context.run_for(5s); // the task ends at once: run returns when nothing is left
  const auto snapshot = state->snapshot();
  // The failure gives exactly one log line and also sets last_error, so it shows in both places.
  ASSERT_EQ(snapshot.log.size(), 1U);
  const auto where = net::to_string(endpoint);
  EXPECT_EQ(snapshot.log.front(), testing::bind_failure_line(endpoint, "discovery"));
  EXPECT_EQ(snapshot.last_error, "binding discovery socket on " + where);
}

TEST(DiscoveryListenerBind, FreePortIsReportedAsListening) {
  asio::io_context context;
  std::uint16_t port = 0;
  {
    // Finds a free port and gives it up at the end of the block, so that the listener can bind it.
    udp::socket probe(context, at("127.0.0.1"));
    port = probe.local_endpoint().port();
  }
  auto state = std::make_shared<SharedState>();
  DiscoverySource source{.advert = [] { return std::optional(sample_advert()); },
                         .network_id = [] { return NETWORK_ID; }};
  asio::co_spawn(context, run_discovery_listener(at("127.0.0.1", port), std::move(source), state),
                 asio::detached);
  // The listener keeps waiting for datagrams, so run_for ends by time here. The bind and its log
  // line have to happen within these 200 ms.
  context.run_for(200ms);
  const auto snapshot = state->snapshot();
  ASSERT_EQ(snapshot.log.size(), 1U);
  EXPECT_EQ(snapshot.log.front(), "discovery listening on 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(snapshot.last_error, std::nullopt);
}

TEST(AdvertisedNetworkId, RakNetGuidWhenBothTransportsElseTheRandomId) {
  // The first argument is the optional RakNet GUID, the second the random id: a GUID wins, and
  // without one the random id is used.
  EXPECT_EQ(advertised_network_id(0xABCDEF, 42), 0xABCDEFU);
  EXPECT_EQ(advertised_network_id(std::nullopt, 42), 42U);
  const auto a = random_network_id();
  const auto b = random_network_id();
  EXPECT_NE(a, 0U);
  EXPECT_NE(a, b); // 2^-64 odds of a false failure
}

TEST(AdvertServerData, CapsCountsAndWritesTheNonceAsSixteenHexDigits) {
  ServerAdvert advert = sample_advert();
  // Larger than a signed 32-bit integer can hold, so 4,000,000,000 is capped at 2,147,483,647
  // instead of turning negative. A maximum of 0 stays 0.
  advert.players = 4'000'000'000U;
  advert.max_players = 0;
  const auto data = advert_server_data(advert, 0xFF);
  EXPECT_EQ(data.players, 2147483647);
  EXPECT_EQ(data.max_players, 0);
  // Padded with zeros to sixteen digits: 0xFF becomes fourteen zeros and "ff".
  EXPECT_EQ(data.nonce, "00000000000000ff");
  EXPECT_EQ(advert_nonce(0xFEDCBA9876543210), "fedcba9876543210");
}

} // namespace
} // namespace tesk::core
