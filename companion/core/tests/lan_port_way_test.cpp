// The server's LAN-port way with a host on loopback that answers the probe: consoles' attempts
// are carried up to a cap per console address and in all, no console's attempt makes room for
// another's, and attempts older than a console waits are forgotten.
#include "nethernet/lan_port_way.hpp"

#include "tesk/proto/server_data.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

using testing::HOST_ID;
using testing::LOOPBACK;
using testing::OWN_ID;
constexpr auto LIFE = 600ms;

class LanPortWayTest : public ::testing::Test {
protected:
  LanPortWayTest() : host_(context_, LOOPBACK) {}

  void start(std::chrono::steady_clock::duration recheck_period = 1h) {
    way_ = std::make_shared<LanPortWay>(
        context_.get_executor(), state_, host_.local_endpoint(),
        LanPortProbeTiming{
            .probe_period = 100ms, .recheck_period = recheck_period, .answer_wait = 100ms},
        [] { return OWN_ID; }, udp::endpoint{LOOPBACK.address(), 1},
        LanPortAttemptLimits{.per_address = 2, .total = 3, .life = LIFE},
        [this] { return clock_.load(); });
    way_->tell({.answered = [](auto&&...) {},
                .refused = [](auto&&...) {},
                .checked = [this] { readiness_.push_back(way_->ready()); }});
    asio::co_spawn(context_, LanPortWay::run(way_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~LanPortWayTest() override {
    work_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // f() on the way's own thread.
  template <typename F> auto on_way(F f) {
    std::promise<decltype(f())> result;
    asio::post(context_, [&] { result.set_value(f()); });
    return result.get_future().get();
  }

  // The next Request the host gets, and where it came from (on the test's thread).
  udp::endpoint next_request() {
    std::array<std::uint8_t, 8192> buffer{};
    udp::endpoint way_at;
    for (;;) {
      const auto size = host_.receive_from(asio::buffer(buffer), way_at);
      const auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
      if (packet && std::holds_alternative<proto::DiscoveryRequest>(packet->body)) return way_at;
    }
  }

  // The host answers the way's next Request with its ServerData (on the test's thread).
  void answer_probe() {
    const auto way_at = next_request();
    proto::ServerData data;
    data.server_name = "Lan Port Server";
    data.connection_type = 4;
    const auto response = proto::encode_discovery_packet(
        {HOST_ID, proto::DiscoveryResponse{proto::encode_server_data(data)}});
    host_.send_to(asio::buffer(*response), way_at);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!on_way([&] { return way_->ready(); }) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(on_way([&] { return way_->ready(); })) << "the way never became ready";
  }

  // What became of one console's signal.
  LanPortWay::Carried carry(std::uint64_t console_id, const char* address,
                            proto::SignalType type = proto::SignalType::ConnectRequest) {
    const JoinAttempt attempt{console_id, console_id * 10,
                              udp::endpoint{asio::ip::make_address(address), 50000}};
    return on_way(
        [&] { return way_->carry(attempt, proto::Signal{type, console_id * 10, "v=0"}); });
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  std::atomic<std::chrono::steady_clock::time_point> clock_{
      std::chrono::steady_clock::time_point{}};
  udp::socket host_; // the server's UDP 7551, read on the test's thread only
  std::shared_ptr<LanPortWay> way_;
  std::vector<bool> readiness_; // ready() after each turn of the probe loop (the way's thread)
  std::thread thread_;
};

using Carried = LanPortWay::Carried;

TEST_F(LanPortWayTest, AttemptsAreCappedPerConsoleAddressAndInAllAndForgottenAfterTheirLife) {
  start();
  answer_probe();
  EXPECT_EQ(carry(1, "192.168.1.2"), Carried::sent);
  EXPECT_EQ(carry(2, "::ffff:192.168.1.2"), Carried::sent);
  EXPECT_EQ(carry(3, "192.168.1.2"), Carried::no_room)
      << "a third attempt from one address, IPv4-mapped or not";
  EXPECT_EQ(carry(1, "192.168.1.2", proto::SignalType::CandidateAdd), Carried::sent)
      << "an attempt under way goes on";
  EXPECT_EQ(carry(4, "192.168.1.3"), Carried::sent) << "another console's first";
  EXPECT_EQ(carry(5, "192.168.1.4"), Carried::no_room) << "all attempts taken";

  clock_ = clock_.load() + LIFE;
  EXPECT_EQ(carry(5, "192.168.1.4"), Carried::sent) << "attempts past their life make room";
  EXPECT_EQ(carry(3, "192.168.1.2"), Carried::sent);
}

// Candidates under new console ids, never followed by an offer, from two addresses: none takes a
// slot or reaches the server, and every console's offer is still carried.
TEST_F(LanPortWayTest, SignalsWithoutAnOfferTakeNoSlotAndReachNothing) {
  start();
  answer_probe();
  for (std::uint64_t id = 100; id < 132; ++id)
    EXPECT_EQ(
        carry(id, id % 2 == 0 ? "192.168.1.66" : "192.168.1.67", proto::SignalType::CandidateAdd),
        Carried::no_attempt);
  EXPECT_EQ(carry(1, "192.168.1.2"), Carried::sent);
  EXPECT_EQ(carry(2, "192.168.1.3"), Carried::sent);
  EXPECT_EQ(carry(3, "192.168.1.4"), Carried::sent);
  // The host gets the three offers first (Requests aside): nothing of the orphans came before.
  std::array<std::uint8_t, 8192> buffer{};
  udp::endpoint from;
  for (int messages = 0; messages < 3;) {
    const auto size = host_.receive_from(asio::buffer(buffer), from);
    const auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
    ASSERT_TRUE(packet.has_value());
    if (const auto* message = std::get_if<proto::DiscoveryMessage>(&packet->body)) {
      ++messages;
      EXPECT_TRUE(message->text.starts_with("CONNECTREQUEST")) << message->text;
    }
  }
}

TEST_F(LanPortWayTest, NothingIsCarriedBeforeTheServerAnswers) {
  start();
  EXPECT_EQ(carry(1, "192.168.1.2"), Carried::not_ready);
}

// A check of the port whose first Request is lost: the Request goes again, the server answers it,
// and the way never stops being ready.
TEST_F(LanPortWayTest, ALostRequestIsSentAgainBeforeTheServerCountsAsGone) {
  start(300ms);
  answer_probe();
  (void)next_request(); // the recheck's first Request, lost
  answer_probe();       // its second, answered
  answer_probe();       // the next recheck: the way has checked at least once since
  const auto readiness = on_way([&] { return readiness_; });
  const auto first_ready = std::ranges::find(readiness, true);
  ASSERT_NE(first_ready, readiness.end());
  EXPECT_TRUE(std::all_of(first_ready, readiness.end(), [](bool ready) { return ready; }))
      << "the advert was dropped after one lost Request";
}

} // namespace
} // namespace tesk::core
