#include "raknet/reachability_monitor.hpp"
#include "tesk/core/service.hpp"

#include "fake_server.hpp"
#include "pinging_console.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/forwarding_loop.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeServer;
using testing::free_port;
using testing::loopback;
using testing::PingingConsole;
using testing::status_advertising;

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
  const std::string bind_line = testing::bind_failure_line(listen, "router");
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
  // The probe's own line (nothing answers there) may come before or after the beacon's.
  EXPECT_TRUE(eventually(
      [&] {
        return std::ranges::count(handle->snapshot().log, net::forwarding_loop_text(listen)) == 1;
      },
      3s));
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

TEST(Service, ALateProbeSkipsTheTicksItMissed) {
  FakeServer server(STATUS, /*answering=*/false);
  ServiceTiming timing;
  timing.monitor.interval = 100ms;
  timing.monitor.probe_timeout = 600ms;
  auto handle = start_service(free_loopback_endpoint(), server.endpoint(), timing);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return !server.arrivals().empty(); }, 3s));
  // Well inside the first probe's 600 ms, so that the server has surely left it unanswered.
  std::this_thread::sleep_for(200ms);
  server.set_answering(true);
  // The first probe waits 600 ms; the six ticks that fell due meanwhile are skipped, not run
  // back to back: the probes after it keep their 100 ms spacing from the next tick on.
  ASSERT_TRUE(eventually([&] { return server.arrivals().size() >= 4; }, 3s));
  const auto arrivals = server.arrivals();
  EXPECT_GE(arrivals[1] - arrivals[0], 600ms);
  EXPECT_GE(arrivals[3] - arrivals[1], 100ms);
  EXPECT_TRUE(eventually([&] { return handle->snapshot().reachable; }, 2s));
}

// ---- the whole service beside a server that advertises a game port of its own ----
// The monitor's probe finds the port, a relay opens on it, and the count covers both relays.
class ServiceOnAnAdvertisedGamePort : public ::testing::Test {
protected:
  static ServiceTiming quick_timing() {
    ServiceTiming timing;
    timing.monitor.interval = 100ms;
    timing.beacon.count_period = 100ms;
    return timing;
  }

  static bool has_line(const ServiceState& state, const std::string& line) {
    return std::find(state.log.begin(), state.log.end(), line) != state.log.end();
  }

  // True once the service's log holds `line` (within 3 s).
  static bool logs(ServiceHandle& handle, const std::string& line) {
    return eventually([&] { return has_line(handle.snapshot(), line); }, 3s);
  }

  const unsigned short game_port = free_port();
  FakeServer server{status_advertising(game_port)};
  const std::string relaying = fmt::format("relaying game port {}", game_port);
  PingingConsole console;
};

TEST_F(ServiceOnAnAdvertisedGamePort, RelaysBothPortsAndCountsTheSessionsOfBoth) {
  const auto listen = loopback(free_port());
  auto handle = start_service(listen, server.endpoint(), quick_timing());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(logs(*handle, relaying));

  EXPECT_EQ(console.ping(listen), listen);
  EXPECT_EQ(console.ping(loopback(game_port)), loopback(game_port));
  EXPECT_TRUE(eventually([&] { return handle->snapshot().consoles == 2; }, 3s))
      << "consoles: " << handle->snapshot().consoles;

  std::this_thread::sleep_for(300ms); // later probes advertise the same port
  const auto state = handle->snapshot();
  EXPECT_EQ(std::count(state.log.begin(), state.log.end(), relaying), 1);
  EXPECT_EQ(state.log.size(), 3U); // with the beacon's line and "server reachable (1.20.81)"
}

TEST_F(ServiceOnAnAdvertisedGamePort, OutageKeepsTheGamePortRelay) {
  auto timing = quick_timing();
  timing.monitor.probe_timeout = 100ms;
  auto handle = start_service(loopback(free_port()), server.endpoint(), timing);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(logs(*handle, relaying));

  server.set_answering(false); // a short outage must not end the games on the game port
  ASSERT_TRUE(logs(*handle, "server unreachable: probe timed out"));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(
      has_line(handle->snapshot(), fmt::format("stopped relaying game port {}", game_port)));
  EXPECT_FALSE(can_bind(loopback(game_port))) << "the game port relay stopped";
}

TEST_F(ServiceOnAnAdvertisedGamePort, TakenGamePortLeavesTheBeaconRelaying) {
  asio::io_context context;
  udp::socket holder(context, loopback(game_port));
  const auto taken = holder.local_endpoint();
  const auto listen = loopback(free_port());
  auto handle = start_service(listen, server.endpoint(), quick_timing());
  ASSERT_TRUE(handle);
  const auto failure = testing::bind_failure_line(taken, "router");
  ASSERT_TRUE(logs(*handle, failure));

  EXPECT_EQ(console.ping(listen), listen);
  EXPECT_TRUE(eventually([&] { return handle->snapshot().consoles == 1; }, 3s));
  std::this_thread::sleep_for(300ms); // later probes do not try again
  const auto state = handle->snapshot();
  EXPECT_EQ(std::count(state.log.begin(), state.log.end(), failure), 1);
}

TEST_F(ServiceOnAnAdvertisedGamePort, GamePortSessionsAreCountedWhenTheListenPortIsTaken) {
  asio::io_context context;
  udp::socket holder(context, loopback());
  auto handle = start_service(holder.local_endpoint(), server.endpoint(), quick_timing());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(logs(*handle, relaying));

  EXPECT_EQ(console.ping(loopback(game_port)), loopback(game_port));
  EXPECT_TRUE(eventually([&] { return handle->snapshot().consoles == 1; }, 3s));
}

} // namespace
} // namespace tesk::core
