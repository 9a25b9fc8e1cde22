// The server's LAN-port way with a host on loopback that answers the probe: consoles' attempts
// are carried up to a cap per console address and in all, no console's attempt makes room for
// another's, and attempts older than a console waits are forgotten.
#include "lan_port_way.hpp"

#include "tesk/proto/server_data.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <variant>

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
  LanPortWayTest() : host_(context_, LOOPBACK) {
    way_ = std::make_shared<LanPortWay>(
        context_.get_executor(), state_, host_.local_endpoint(),
        LanPortProbeTiming{.probe_period = 100ms, .recheck_period = 1h, .answer_wait = 100ms},
        [] { return OWN_ID; }, udp::endpoint{LOOPBACK.address(), 1},
        LanPortAttemptLimits{.per_address = 2, .total = 3, .life = LIFE});
    way_->tell({.answered = [](auto&&...) {}, .refused = [](auto&&...) {}, .looked = [] {}});
    asio::co_spawn(context_, LanPortWay::run(way_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~LanPortWayTest() override {
    work_.reset();
    context_.stop();
    thread_.join();
  }

  // f() on the way's own thread.
  template <typename F> auto on_way(F f) {
    std::promise<decltype(f())> result;
    asio::post(context_, [&] { result.set_value(f()); });
    return result.get_future().get();
  }

  // The host answers the way's first Request with its ServerData (on the test's thread).
  void answer_probe() {
    std::array<std::uint8_t, 8192> buffer{};
    udp::endpoint way_at;
    const auto size = host_.receive_from(asio::buffer(buffer), way_at);
    const auto request = proto::decode_discovery_packet(std::span(buffer).first(size));
    ASSERT_TRUE(request && std::holds_alternative<proto::DiscoveryRequest>(request->body));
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

  // One console's signal, carried or refused.
  bool carry(std::uint64_t console_id, const char* address,
             proto::SignalType type = proto::SignalType::ConnectRequest) {
    const JoinAttempt attempt{console_id, console_id * 10,
                              udp::endpoint{asio::ip::make_address(address), 50000}};
    return on_way(
        [&] { return way_->carry(attempt, proto::Signal{type, console_id * 10, "v=0"}); });
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  udp::socket host_; // the server's UDP 7551, read on the test's thread only
  std::shared_ptr<LanPortWay> way_;
  std::thread thread_;
};

TEST_F(LanPortWayTest, AttemptsAreCappedPerConsoleAddressAndInAllAndForgottenAfterTheirLife) {
  answer_probe();
  EXPECT_TRUE(carry(1, "192.168.1.2"));
  EXPECT_TRUE(carry(2, "::ffff:192.168.1.2"));
  EXPECT_FALSE(carry(3, "192.168.1.2")) << "a third attempt from one address, IPv4-mapped or not";
  EXPECT_TRUE(carry(1, "192.168.1.2", proto::SignalType::CandidateAdd))
      << "an attempt under way goes on";
  EXPECT_TRUE(carry(4, "192.168.1.3")) << "another console's first";
  EXPECT_FALSE(carry(5, "192.168.1.4")) << "all attempts taken";

  std::this_thread::sleep_for(LIFE + 50ms);
  EXPECT_TRUE(carry(5, "192.168.1.4")) << "attempts past their life make room";
  EXPECT_TRUE(carry(3, "192.168.1.2"));
}

} // namespace
} // namespace tesk::core
