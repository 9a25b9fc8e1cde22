// The discovery listener wired to the shared state: what it offers for each transport, which id it
// answers as, and a listener on loopback that follows the probe's and the join monitor's writes.
#include "nethernet/discovery_source.hpp"

#include "discovery_console.hpp"
#include "fake_server.hpp"
#include "nethernet/join_monitor.hpp"
#include "nethernet/network_id.hpp"
#include "raknet/reachability_monitor.hpp"
#include "tesk/core/service.hpp"
#include "tesk/core/transport.hpp"
#include "tesk/net/address.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/offline.hpp"
#include "tesk/proto/server_data.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using testing::Console;

// Checks that the discovery answers follow the shared service state. The first part builds states
// by hand with the functions that record a probe or a join round, and looks up the advert and the
// id for each. The second runs a listener on its own thread over a shared state, changes that
// state between Requests and reads the Responses. The last part starts the whole service and
// checks that discovery works beside the beacon, and that a taken discovery port does not stop the
// relay.
constexpr std::uint64_t RANDOM_ID = 0x0123456789ABCDEF;
constexpr std::uint64_t GUID = 0x4242424242424242; // what testing::pong_bytes carries

// Name, protocol, version and maximum of players differ from join_status(), so an advert built
// from the pong by mistake would fail the checks.
const std::string STATUS =
    "MCPE;RakNet Name;594;1.20.81;3;10;1234;Bedrock level;Survival;1;19132;19133;";

proto::JoinStatus join_status(std::uint32_t players = 3) {
  // The player count is a parameter so that a test can send a second status that differs from the
  // first and see the advert change.
  return {.name = "NetherNet Name",
          .protocol = 2193,
          .version = "1.26.51",
          .level = "tesk level",
          .players = players,
          .max_players = 12,
          .game_type = 1};
}

// The state after one probe and one `/v1/join` round, written the way the two monitors write it.
ServiceState after(bool raknet, std::optional<bool> nethernet,
                   std::optional<proto::JoinStatus> status = join_status()) {
  ServiceState state;
  if (raknet) {
    // std::get throws if the sample bytes do not decode to a Pong, so a broken sample cannot pass
    // for an answered probe.
    record_probe(state,
                 std::get<proto::Pong>(proto::decode_unconnected_pong(testing::pong_bytes(STATUS))),
                 std::chrono::steady_clock::now());
  } else {
    record_probe(state, fail("probe timed out"), std::chrono::steady_clock::now());
  }
  // Follows each record_probe in this file. The tests read the transport after the pair, so a new
  // helper should make both calls in this order.
  note_probe(state);
  // Three cases: no value means that HTTP has not been asked yet and nothing is recorded, false is
  // a round that found no NetherNet, and true is one that did.
  if (nethernet)
    record_join(state,
                {.nethernet = *nethernet, .status = status, .definite = true, .description = ""});
  return state;
}

// One row of the table: a label, a state, whether it gives an advert, and the id expected for it.
// The last two are independent, since a state can have an id and nothing to offer.
struct OfferCase {
  const char* what;
  ServiceState state;
  bool offered;
  std::uint64_t id;
};

class DiscoveryOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(DiscoveryOffer, FollowsTheTransport) {
  const auto& c = GetParam();
  const auto advert = discovery_advert(c.state);
  EXPECT_EQ(advert.has_value(), c.offered) << transport_name(c.state.transport);
  if (advert) {
    EXPECT_EQ(advert->name, "NetherNet Name") << "the join status's name, not the pong's";
    EXPECT_EQ(advert->protocol, 2193);
    EXPECT_EQ(advert->version, "1.26.51");
    EXPECT_EQ(advert->level, "tesk level");
    EXPECT_EQ(advert->players, 3U);
    EXPECT_EQ(advert->max_players, 12U);
    EXPECT_EQ(advert->game_type, 1);
  }
  // Checked outside the if, because the id follows the transport even when there is no advert.
  EXPECT_EQ(discovery_network_id(c.state, RANDOM_ID), c.id);
}

ServiceState known_then_silent() {
  // Both answered once; then the probe fails (NetherNet alone, for a moment) and the HTTP round
  // too: the transport stays both (one silent round of each side changes it not), but the failed
  // round took the join status with it.
  auto state = after(true, true);
  record_probe(state, fail("probe timed out"), std::chrono::steady_clock::now());
  note_probe(state);
  // Not definite and without a status, unlike the failed rounds in after(). The table expects the
  // GUID to stay and the advert to go.
  record_join(state,
              {.nethernet = false, .status = std::nullopt, .definite = false, .description = ""});
  return state;
}

std::string offer_case_name(const ::testing::TestParamInfo<OfferCase>& param) {
  std::string name = param.param.what;
  // GoogleTest accepts just letters, digits and underscores in these names, so "RakNet alone"
  // becomes "RakNet_alone". Labels must still differ after the replacement, as names have to be
  // unique.
  std::ranges::replace_if(
      name, [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
  return name;
}

// An advert needs both a transport that includes NetherNet and a join status, so the rows with an
// empty body offer nothing. The id is the GUID where the transport is both and the random id
// otherwise: after(true, true) gives GUID, after(false, true) gives RANDOM_ID.
INSTANTIATE_TEST_SUITE_P(
    Transports, DiscoveryOffer,
    ::testing::Values(
        OfferCase{"nothing asked yet", ServiceState{}, false, RANDOM_ID},
        OfferCase{"RakNet answered, HTTP not asked yet", after(true, std::nullopt), false,
                  RANDOM_ID},
        OfferCase{"RakNet alone", after(true, false), false, RANDOM_ID},
        OfferCase{"neither answers", after(false, false), false, RANDOM_ID},
        OfferCase{"NetherNet alone", after(false, true), true, RANDOM_ID},
        OfferCase{"both: the RakNet GUID", after(true, true), true, GUID},
        OfferCase{"both, 2xx with an empty body", after(true, true, std::nullopt), false, GUID},
        OfferCase{"NetherNet alone, empty body", after(false, true, std::nullopt), false,
                  RANDOM_ID},
        OfferCase{"both, then silence: nothing left to offer", known_then_silent(), false, GUID}),
    offer_case_name);

// The listener on loopback over a shared state that the test writes as the monitors would.
class WiredListener : public ::testing::Test {
protected:
  WiredListener() {
    // The source shares state_ with the test, so a write by probe() or join() shows in the answer
    // to the next Request.
    auto bound = DiscoveryListener::bind(context_.get_executor(), testing::loopback(),
                                         discovery_source(state_, RANDOM_ID));
    EXPECT_TRUE(bound.has_value()) << bound.error().text();
    // Read before the listener is moved into its coroutine below.
    listen_ = (*bound)->local_endpoint();
    asio::co_spawn(context_, DiscoveryListener::run(std::move(*bound)), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~WiredListener() override {
    // Stops the context first, since the listener would otherwise keep run() going and the join
    // would wait forever.
    context_.stop();
    thread_.join();
  }

  void probe(bool answered) {
    // Goes through update() because the listener's thread reads the same state. Both calls sit in
    // one update, so they form a single change.
    state_->update([&](ServiceState& s) {
      if (answered) {
        record_probe(
            s, std::get<proto::Pong>(proto::decode_unconnected_pong(testing::pong_bytes(STATUS))),
            std::chrono::steady_clock::now());
      } else {
        record_probe(s, fail("probe timed out"), std::chrono::steady_clock::now());
      }
      note_probe(s);
    });
  }
  void join(bool answered, std::uint32_t players = 3) {
    state_->update([&](ServiceState& s) {
      record_join(s, {.nethernet = answered,
                      .status = answered ? std::optional(join_status(players)) : std::nullopt,
                      .definite = true,
                      .description = ""});
    });
  }

  // The ServerData and sender id of the Response to one Request, or nullopt when none came.
  std::optional<std::pair<proto::ServerData, std::uint64_t>>
  ask(std::chrono::milliseconds patience) {
    // A new socket for each question, so a late answer to an earlier one does not arrive here and
    // pass for the current one.
    Console console("127.0.0.1");
    console.send(testing::discovery_request(), listen_);
    const auto answer = console.receive(patience);
    if (!answer) return std::nullopt;
    const auto packet = proto::decode_discovery_packet(answer->first);
    EXPECT_TRUE(packet.has_value());
    const auto* response = std::get_if<proto::DiscoveryResponse>(&packet->body);
    EXPECT_NE(response, nullptr);
    auto data = proto::decode_server_data(response->server_data);
    EXPECT_TRUE(data.has_value());
    return std::pair{*data, packet->sender};
  }

  // Held by shared pointer, as the listener's source uses the same state from the other thread.
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  asio::io_context context_;
  udp::endpoint listen_;
  std::thread thread_;
};

TEST_F(WiredListener, AnswersOnlyWhileTheServerSpeaksNetherNet) {
  EXPECT_FALSE(ask(300ms)) << "answered while the transport is unknown";
  // A pong alone is not enough: the HTTP side has not been asked, so the transport is still open.
  probe(true);
  EXPECT_FALSE(ask(300ms)) << "answered before the HTTP side said anything";
  // With nothing known about NetherNet before, one failed round settles the transport as RakNet
  // alone.
  join(false);
  ASSERT_EQ(state_->snapshot().transport, Transport::raknet);
  EXPECT_FALSE(ask(300ms)) << "answered while the server speaks RakNet alone";

  join(true);
  ASSERT_EQ(state_->snapshot().transport, Transport::both);
  auto answer = ask(5s);
  ASSERT_TRUE(answer) << "no Response while the server speaks both";
  EXPECT_EQ(answer->first.server_name, "NetherNet Name");
  // The count comes from join_status(), and the next round changes it to 7 to show that the advert
  // is not kept from the first answer.
  EXPECT_EQ(answer->first.players, 3);
  EXPECT_EQ(answer->second, GUID) << "one id on both transports: the RakNet GUID";
  EXPECT_EQ(answer->first.nonce, advert_nonce(GUID));

  join(true, 7);
  answer = ask(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first.players, 7) << "the advert follows the latest join status";

  probe(false);
  ASSERT_EQ(state_->snapshot().transport, Transport::both) << "one lost pong changes nothing";
  answer = ask(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->second, GUID) << "the id consoles discovered";
  // The second lost probe in a row drops RakNet, while the first left the transport at both. With
  // RakNet goes its GUID, so the id changes to the random one.
  probe(false);
  ASSERT_EQ(state_->snapshot().transport, Transport::nethernet);
  answer = ask(5s);
  ASSERT_TRUE(answer) << "no Response while the server speaks NetherNet alone";
  EXPECT_EQ(answer->second, RANDOM_ID) << "NetherNet alone: the program's random id";
  EXPECT_EQ(answer->first.nonce, advert_nonce(RANDOM_ID));

  probe(true);
  // Two failed rounds, as with the probes: NetherNet was known to answer, so a single silent round
  // would not be enough to drop it.
  join(false);
  join(false);
  ASSERT_EQ(state_->snapshot().transport, Transport::raknet);
  EXPECT_FALSE(ask(300ms)) << "answered after NetherNet went away";
}

TEST(LocalNetworkRule, AcceptsThisPcsOwnAddressesAndPrivateBlocksOnly) {
  LocalNetworkRule rule;
  const auto own = net::own_subnets();
  ASSERT_TRUE(own.has_value()) << own.error().text();
  // The rule must accept the network address of each subnet this PC has, whatever the machine that
  // runs the test.
  for (const auto& subnet : *own)
    EXPECT_TRUE(rule(subnet.network)) << net::to_string(udp::endpoint(subnet.network, 0));
  // A private address is accepted even if this PC has no subnet that contains it.
  EXPECT_TRUE(rule(asio::ip::make_address("192.168.50.11")));
  const auto stranger = asio::ip::make_address("192.0.2.77"); // TEST-NET-1
  // The expected result is computed, not fixed to false: a machine that has this block on one of
  // its own interfaces has to accept the address.
  const bool own_block =
      std::ranges::any_of(*own, [&](const auto& s) { return s.contains(stranger); });
  EXPECT_EQ(rule(stranger), own_block);
}

// A service with a join target where nothing listens: the HTTP side ends at once (refused).
JoinTarget nobody_on_tcp() {
  // The port is picked as free and nothing is bound to it, so the connection is refused instead of
  // running into a timeout.
  return {.host = "127.0.0.1", .port = testing::free_port(), .ca_file = ""};
}

TEST(ServiceDiscovery, ListensBesideTheBeacon) {
  testing::FakeServer server(STATUS);
  // The ports are picked beforehand, because the test needs them for the expected log line and as
  // the target of its Request.
  const auto listen = testing::loopback(testing::free_port());
  const auto discovery = testing::loopback(testing::free_port());
  auto handle = start_service(listen, server.endpoint(), {}, nobody_on_tcp(), discovery);
  ASSERT_TRUE(handle);
  const std::string line = "discovery listening on " + net::to_string(discovery);
  EXPECT_TRUE(testing::eventually(
      [&] { return std::ranges::count(handle->snapshot().log, line) == 1; }, 3s));
  // RakNet alone (HTTP refused): the socket is there, and silent.
  ASSERT_TRUE(
      testing::eventually([&] { return handle->snapshot().transport == Transport::raknet; }, 5s));
  Console console("127.0.0.1");
  console.send(testing::discovery_request(), discovery);
  EXPECT_FALSE(console.receive(300ms).has_value());
}

TEST(ServiceDiscovery, TakenDiscoveryPortIsReportedAndTheRelayGoesOn) {
  testing::FakeServer server(STATUS);
  asio::io_context context;
  // Keeps the discovery port taken until the test ends. The context is not run, as the socket is
  // here just to hold the port.
  udp::socket holder(context, testing::loopback());
  const auto discovery = holder.local_endpoint();
  const auto where = net::to_string(discovery);
  const auto listen = testing::loopback(testing::free_port());
  ServiceTiming timing;
  // A shorter period for counting, so the console that pings below shows in the snapshot within
  // the 3 s allowed.
  timing.beacon.count_period = 100ms;
  auto handle = start_service(listen, server.endpoint(), timing, nobody_on_tcp(), discovery);
  ASSERT_TRUE(handle);
  const std::string bind_line = testing::bind_failure_line(discovery, "discovery");
  ASSERT_TRUE(testing::eventually(
      [&] { return std::ranges::count(handle->snapshot().log, bind_line) == 1; }, 3s));
  // The probe and the bind race: the error shows until a probe answers after it.
  const auto state = handle->snapshot();
  EXPECT_TRUE(state.last_error == "binding discovery socket on " + where || state.reachable);
  // The beacon and the discovery listener start side by side: either may be first.
  EXPECT_TRUE(testing::eventually(
      [&] {
        return std::ranges::count(handle->snapshot().log,
                                  "beacon listening on " + net::to_string(listen)) == 1;
      },
      3s));

  Console console("127.0.0.1");
  // Pings the beacon's port, not the discovery port. The Pong shows that the relay to the fake
  // server still works after the failed bind.
  console.send(proto::encode_unconnected_ping(1, 2), listen);
  const auto pong = console.receive(5s);
  ASSERT_TRUE(pong.has_value()) << "the RakNet relay stopped with the discovery socket";
  EXPECT_TRUE(std::holds_alternative<proto::Pong>(proto::decode_unconnected_pong(pong->first)));
  // The one console that pinged is counted, so the beacon's counting goes on too.
  EXPECT_TRUE(testing::eventually([&] { return handle->snapshot().consoles == 1; }, 3s));
}

} // namespace
} // namespace tesk::core
