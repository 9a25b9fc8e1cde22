#include "tesk/core/monitor.hpp"
#include "tesk/core/service.hpp"

#include "fake_server.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/forwarding_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeServer;

const std::string STATUS =
    "MCPE;Dedicated Server;594;1.20.81;3;10;1234;Bedrock level;Survival;1;19132;19133;";

// A loopback port that was free a moment ago.
udp::endpoint free_loopback_endpoint() {
  asio::io_context context;
  udp::socket socket(context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return socket.local_endpoint();
}

bool can_bind(const udp::endpoint& endpoint) {
  asio::io_context context;
  udp::socket socket(context, endpoint.protocol());
  asio::error_code ec;
  socket.bind(endpoint, ec);
  return !ec;
}

TEST(Service, ReportsTheBeaconAndAReachableServer) {
  FakeServer server(STATUS);
  const auto listen = free_loopback_endpoint();
  auto handle = start_service(listen, server.endpoint());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return handle->snapshot().log_appended == 2; }, 3s));
  const auto state = handle->snapshot();
  EXPECT_THAT(state.log,
              ::testing::UnorderedElementsAre("beacon listening on " + net::to_string(listen),
                                              "server reachable (1.20.81)"));
  EXPECT_TRUE(state.reachable);
  EXPECT_EQ(state.server_name, "Dedicated Server");
  EXPECT_EQ(state.players_online, 3U);
  EXPECT_EQ(state.players_max, 10U);
  EXPECT_TRUE(state.latency_ms);
  EXPECT_FALSE(state.last_error);
}

TEST(Service, FirstProbeGoesOutAtOnce) {
  FakeServer server(STATUS);
  const auto started = std::chrono::steady_clock::now();
  auto handle = start_service(free_loopback_endpoint(), server.endpoint());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return !server.arrivals().empty(); }, 4s));
  EXPECT_LT(server.arrivals().front() - started, 2s); // the schedule's period is 5 s
}

TEST(Service, TakenListenPortIsReportedOnceAndTheMonitorGoesOn) {
  FakeServer server(STATUS);
  asio::io_context context;
  udp::socket holder(context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto listen = holder.local_endpoint();
  const auto listen_text = net::to_string(listen);

  auto handle = start_service(listen, server.endpoint());
  ASSERT_TRUE(handle);
  // The bind and the first probe race: either may write first.
  const std::string bind_error = "binding router socket on " + listen_text;
  const std::string bind_line = "could not bind " + listen_text + ": " + bind_error +
                                " \u2014 is another beacon (or phantom) already running?";
  const auto has_bind_line = [&](const ServiceState& s) {
    return std::ranges::find(s.log, bind_line) != s.log.end();
  };
  ASSERT_TRUE(eventually([&] { return has_bind_line(handle->snapshot()); }, 3s));
  auto state = handle->snapshot();
  EXPECT_TRUE(state.last_error == bind_error || state.reachable);
  // The next successful probe clears the bind error; its line stays in the log.
  ASSERT_TRUE(eventually(
      [&] {
        const auto now = handle->snapshot();
        return now.reachable && !now.last_error;
      },
      2 * PROBE_INTERVAL + 1s));
  state = handle->snapshot();
  EXPECT_EQ(std::ranges::count(state.log, bind_line), 1);
  EXPECT_EQ(state.log.size(), 2U);
  EXPECT_EQ(state.consoles, 0U);
}

TEST(Service, ServerAtTheListenSocketIsRefused) {
  const auto listen = free_loopback_endpoint();
  auto handle = start_service(listen, listen);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return handle->snapshot().log_appended >= 1; }, 3s));
  const auto state = handle->snapshot();
  EXPECT_EQ(state.log.front(), net::forwarding_loop_text(listen));
  EXPECT_TRUE(can_bind(listen)); // nothing relays there
}

TEST(Service, ConsoleCountFollowsTheSessions) {
  FakeServer server(STATUS);
  const auto listen = free_loopback_endpoint();
  ServiceTiming timing;
  timing.beacon.count_period = 100ms;
  auto handle = start_service(listen, server.endpoint(), timing);
  ASSERT_TRUE(handle);
  const std::string listening = "beacon listening on " + net::to_string(listen);
  ASSERT_TRUE(
      eventually([&] { return std::ranges::count(handle->snapshot().log, listening) == 1; }, 3s));
  EXPECT_EQ(handle->snapshot().consoles, 0U);

  asio::io_context context;
  udp::socket console(context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  console.send_to(asio::buffer("hello", 5), listen);
  EXPECT_TRUE(eventually([&] { return handle->snapshot().consoles == 1; }, 3s));
}

TEST(Service, ReleaseDoesNotWaitForAProbeAndClosesEverySocket) {
  FakeServer server(STATUS, /*answering=*/false);
  const auto listen = free_loopback_endpoint();
  auto handle = start_service(listen, server.endpoint());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return !server.arrivals().empty(); }, 3s)); // a probe is waiting
  ASSERT_TRUE(eventually([&] { return handle->snapshot().log_appended >= 1; }, 3s));
  ASSERT_FALSE(can_bind(listen));

  const auto started = std::chrono::steady_clock::now();
  handle = fail("released");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s); // the probe's timeout is 4 s
  EXPECT_TRUE(can_bind(listen));
}

TEST(Service, LateProbesDoNotSkipTicks) {
  FakeServer server(STATUS, /*answering=*/false);
  ServiceTiming timing;
  timing.monitor.interval = 100ms;
  timing.monitor.probe_timeout = 600ms;
  auto handle = start_service(free_loopback_endpoint(), server.endpoint(), timing);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return !server.arrivals().empty(); }, 3s));
  server.set_answering(true);
  // The first probe waits 600 ms; the six ticks that fell due meanwhile then run at once.
  ASSERT_TRUE(eventually([&] { return server.arrivals().size() >= 7; }, 3s));
  const auto arrivals = server.arrivals();
  EXPECT_LT(arrivals[6] - arrivals[0], 680ms);
  EXPECT_TRUE(eventually([&] { return handle->snapshot().reachable; }, 2s));
}

} // namespace
} // namespace tesk::core
