// Looking the server's name up again: when (a driven schedule), what a new answer moves, a
// failed lookup said once, an address literal never looked up, and the service following a move.
#include "server/lookup_schedule.hpp"
#include "server/server_name_follower.hpp"
#include "tesk/core/service.hpp"

#include "fake_server.hpp"
#include "tesk/net/address.hpp"
#include "tesk/proto/offline.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;

udp::endpoint at(const char* address, unsigned short port = 19132) {
  return {asio::ip::make_address(address), port};
}

// --- the schedule, driven by the probes' times ------------------------------------------------

struct Probe {
  Clock::duration at; // since start
  bool answered;
  bool lookup; // expected
};

TEST(LookupSchedule, ThreeFailuresThenBackOffAndEveryFewMinutesWhileAnswering) {
  const Clock::time_point start{};
  LookupSchedule schedule({}, start);
  const std::vector<Probe> probes = {
      // Answering: nothing until five minutes after the start-up lookup.
      {5s, true, false},
      {295s, true, false},
      {300s, true, true},
      {305s, true, false},
      // Silent: the third failure in a row looks up, then 15 s, 30 s, 60 s after each lookup.
      {310s, false, false},
      {315s, false, false},
      {320s, false, true},
      {325s, false, false},
      {330s, false, false},
      {335s, false, true},
      {340s, false, false},
      {360s, false, false},
      {365s, false, true},
      {390s, false, false},
      {425s, false, true},
      // An answer starts the count again; the refresh counts from the last lookup.
      {430s, true, false},
      {435s, false, false},
      {440s, false, false},
      {445s, false, true},
      {450s, true, false},
      {740s, true, false},
      {745s, true, true},
  };
  for (const auto& probe : probes) {
    EXPECT_EQ(schedule.after_probe(probe.answered, start + probe.at), probe.lookup)
        << "probe at " << std::chrono::duration_cast<std::chrono::seconds>(probe.at).count()
        << " s, " << (probe.answered ? "answered" : "failed");
  }
}

TEST(LookupSchedule, BackOffStopsGrowingAtItsLongest) {
  const Clock::time_point start{};
  LookupSchedule schedule({}, start);
  std::vector<long> lookups; // seconds since start
  for (auto t = 5s; t <= 2h; t += 5s) {
    if (schedule.after_probe(false, start + t)) lookups.push_back(static_cast<long>(t.count()));
  }
  ASSERT_GE(lookups.size(), 10U);
  for (std::size_t i = 6; i < lookups.size(); ++i)
    EXPECT_EQ(lookups[i] - lookups[i - 1], 300) << "lookup " << i;
}

// --- the follower, with a stand-in resolver -----------------------------------------------------

// Answers each lookup with the next scripted result, counting the lookups.
struct StandInResolver {
  std::deque<Result<std::vector<udp::endpoint>>> answers;
  std::vector<ServerName> asked;

  ServerLookup lookup() {
    return [this](ServerName name) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
      asked.push_back(name);
      auto answer = std::move(answers.front());
      answers.pop_front();
      co_return answer;
    };
  }
};

class Follower : public ::testing::Test {
protected:
  Follower() {
    server_->watch(context_.get_executor(),
                   [this](const udp::endpoint& moved) { watched_.push_back(moved); });
  }

  // One failed probe each, enough for a lookup at the third (failed_probes = 3).
  void fail_probes(int count) {
    for (int i = 0; i < count; ++i) {
      clock_ += 5s;
      follower_->after_probe(false, clock_);
      context_.restart(); // a poll that found nothing to do left the context stopped
      context_.poll();
    }
  }
  std::vector<std::string> activity() const {
    const auto log = state_->snapshot().log;
    return {log.begin(), log.end()};
  }

  asio::io_context context_;
  StandInResolver resolver_;
  Clock::time_point clock_{};
  std::shared_ptr<ServerEndpoint> server_ = std::make_shared<ServerEndpoint>(at("10.0.0.5"));
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  std::vector<udp::endpoint> watched_;
  std::shared_ptr<ServerNameFollower> follower_ = std::make_shared<ServerNameFollower>(
      context_.get_executor(), ServerName{"mc.home.test", "19132"}, server_, state_, LookupTiming{},
      resolver_.lookup(), clock_);
};

TEST_F(Follower, ANewAddressMovesTheServerAndSaysSo) {
  resolver_.answers.push_back(std::vector{at("10.0.0.9")});
  fail_probes(3);
  ASSERT_EQ(resolver_.asked.size(), 1U);
  EXPECT_EQ(resolver_.asked.front(), (ServerName{"mc.home.test", "19132"}));
  EXPECT_EQ(server_->current(), at("10.0.0.9"));
  EXPECT_THAT(watched_, ElementsAre(at("10.0.0.9")));
  EXPECT_THAT(activity(), ElementsAre("server mc.home.test moved from 10.0.0.5 to 10.0.0.9"));
}

TEST_F(Follower, TheAddressInUseStaysWhileTheNameStillHasIt) {
  resolver_.answers.push_back(std::vector{at("10.0.0.7"), at("10.0.0.5")});
  fail_probes(3);
  ASSERT_EQ(resolver_.asked.size(), 1U);
  EXPECT_EQ(server_->current(), at("10.0.0.5"));
  EXPECT_TRUE(watched_.empty());
  EXPECT_TRUE(activity().empty());
}

TEST_F(Follower, AFailedLookupKeepsTheAddressAndIsSaidOnce) {
  resolver_.answers.push_back(fail(std::make_error_code(std::errc::timed_out), "Host not found"));
  resolver_.answers.push_back(fail("Host not found"));
  resolver_.answers.push_back(std::vector{at("224.0.0.1")}); // multicast: unusable, a failure too
  resolver_.answers.push_back(std::vector{at("10.0.0.5")});  // works again
  resolver_.answers.push_back(fail("Temporary failure in name resolution"));
  fail_probes(3 + 3 + 6 + 12 + 24); // at 15 s, 30 s, 60 s and 120 s of back-off
  ASSERT_EQ(resolver_.asked.size(), 5U);
  EXPECT_EQ(server_->current(), at("10.0.0.5"));
  EXPECT_TRUE(watched_.empty());
  EXPECT_THAT(activity(),
              ElementsAre("could not look up mc.home.test again: Host not found; still using "
                          "10.0.0.5",
                          "the name mc.home.test cannot be looked up: check its spelling and this "
                          "PC's internet connection",
                          "could not look up mc.home.test again: Temporary failure in name "
                          "resolution; still using 10.0.0.5",
                          "the name mc.home.test cannot be looked up: check its spelling and this "
                          "PC's internet connection"));
}

TEST_F(Follower, ALookupThatTakesLongIsNotStartedTwice) {
  // A resolver that never answers within the test: later due lookups are not queued behind it.
  asio::steady_timer never(context_);
  int started = 0;
  follower_ = std::make_shared<ServerNameFollower>(
      context_.get_executor(), ServerName{"mc.home.test", "19132"}, server_, state_, LookupTiming{},
      [&](ServerName) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
        ++started;
        never.expires_after(1h);
        co_await never.async_wait(asio::use_awaitable);
        co_return std::vector<udp::endpoint>{};
      },
      clock_);
  fail_probes(3 + 3 + 6);
  EXPECT_EQ(started, 1);
  never.cancel();
}

// --- literals and the service ------------------------------------------------------------------

TEST(ServerName, OnlyAHostNameIsLookedUpAgain) {
  EXPECT_EQ(server_name("mc.home.test:19132"), (ServerName{"mc.home.test", "19132"}));
  EXPECT_EQ(server_name("localhost:19134"), (ServerName{"localhost", "19134"}));
  EXPECT_EQ(server_name("192.0.2.10:19132"), std::nullopt);
  EXPECT_EQ(server_name("[2001:db8::7]:19132"), std::nullopt);
  EXPECT_EQ(server_name("mc.home.test"), std::nullopt);
}

const std::string STATUS =
    "MCPE;Dedicated Server;594;1.20.81;3;10;1234;Bedrock level;Survival;1;19132;19133;";

ServiceTiming quick() {
  ServiceTiming timing;
  timing.monitor.interval = 50ms;
  timing.monitor.probe_timeout = 30ms;
  timing.lookup.first_backoff = 100ms;
  return timing;
}

// A resolver that counts its lookups and always finds `answer`.
ServiceTestSeams counted_lookups(std::shared_ptr<std::atomic<int>> lookups, udp::endpoint answer) {
  return {.server_lookup =
              [lookups, answer](ServerName) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
    ++*lookups;
    co_return std::vector{answer};
  }};
}

// Sends a ping from `console` to `listen` every 100 ms until a pong comes back (2 s at most).
bool pong_through(udp::socket& console, const udp::endpoint& listen) {
  const auto ping = proto::encode_unconnected_ping(1, 2);
  std::vector<std::uint8_t> reply(2048);
  for (int attempt = 0; attempt < 20; ++attempt) {
    console.send_to(asio::buffer(ping), listen);
    const bool answered = testing::eventually(
        [&] {
          asio::error_code ec;
          const auto size = console.receive(asio::buffer(reply), 0, ec);
          return !ec && std::holds_alternative<proto::Pong>(proto::decode_unconnected_pong(
                            std::span<const std::uint8_t>(reply).first(size)));
        },
        100ms);
    if (answered) return true;
  }
  return false;
}

// The server stops answering at its old address and answers at the new one the name now has:
// the probe recovers, and the console whose session went to the old address reaches the new one
// through the relay. The state names the address in use, for the report.
TEST(ServiceFollowingAName, ProbeAndRelayMoveWithTheServer) {
  testing::FakeServer old_server(STATUS);
  testing::FakeServer new_server(STATUS);
  auto lookups = std::make_shared<std::atomic<int>>(0);
  const auto listen = testing::loopback(testing::free_port());
  auto handle = start_service(listen, old_server.endpoint(), quick(), std::nullopt,
                              DISCOVERY_LISTEN, ServerName{"mc.home.test", "19132"},
                              counted_lookups(lookups, new_server.endpoint()));
  ASSERT_TRUE(handle);
  ASSERT_TRUE(testing::eventually([&] { return handle->snapshot().reachable; }, 3s));
  asio::io_context context;
  udp::socket console(context, testing::loopback(0));
  console.non_blocking(true);
  ASSERT_TRUE(pong_through(console, listen)) << "a session to the old address";
  EXPECT_EQ(handle->snapshot().server_address, old_server.endpoint());

  old_server.set_answering(false);
  ASSERT_TRUE(testing::eventually(
      [&] {
        const auto s = handle->snapshot();
        return s.reachable && std::ranges::find(s.log, "server mc.home.test moved from 127.0.0.1 "
                                                       "to 127.0.0.1") != s.log.end();
      },
      5s));
  EXPECT_GE(*lookups, 1);
  EXPECT_TRUE(pong_through(console, listen)) << "the same console, now at the new address";
  EXPECT_TRUE(testing::eventually(
      [&] { return handle->snapshot().server_address == new_server.endpoint(); }, 1s));
}

TEST(ServiceFollowingAName, AnAddressLiteralIsNeverLookedUp) {
  testing::FakeServer silent(STATUS, false);
  auto lookups = std::make_shared<std::atomic<int>>(0);
  // As the programs start it: the name from the text, nullopt for a literal.
  const auto text = net::to_string(silent.endpoint());
  auto handle = start_service(testing::loopback(testing::free_port()), silent.endpoint(), quick(),
                              std::nullopt, DISCOVERY_LISTEN, server_name(text),
                              counted_lookups(lookups, silent.endpoint()));
  ASSERT_TRUE(handle);
  // Ten failed probes in a row, three times what starts a lookup for a name.
  ASSERT_TRUE(testing::eventually([&] { return silent.arrivals().size() >= 10; }, 5s));
  EXPECT_EQ(*lookups, 0);
}

} // namespace
} // namespace tesk::core
