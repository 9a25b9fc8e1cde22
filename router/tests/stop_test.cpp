// Stopping a relay: every task ends, every session closes and the listen port is free again.
#include "relay_harness.hpp"
#include "tesk/net/address.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace tesk::router::testing {
namespace {

using net::to_string;

using spdlog::level::info;

// Runs Router::stop and waits for it; false when it did not return in time.
bool stop_and_wait(Runtime& runtime, const std::shared_ptr<Router>& router) {
  auto done = asio::co_spawn(runtime.io, Router::stop(router), asio::use_future);
  return done.wait_for(PATIENCE) == std::future_status::ready;
}

// True when a socket can be bound on `endpoint` now.
bool can_bind(const udp::endpoint& endpoint) {
  asio::io_context io;
  udp::socket socket(io);
  std::error_code error;
  socket.open(endpoint.protocol(), error);
  if (!error) socket.bind(endpoint, error);
  return !error;
}

TEST(RelayStop, EndsLiveAndReapedSessionsAndFreesThePort) {
  auto log = LogCapture::install();
  Runtime runtime;
  EchoServer server;
  auto time = std::make_shared<std::atomic<Clock::time_point>>(Clock::time_point{} + 1h);
  RelaySetup setup;
  setup.test.now = [time] { return time->load(); };
  setup.periods.reap_period = 1h; // reap passes only when the test calls reap()
  const auto router = start_relay(runtime, server.endpoint(), setup);
  ASSERT_NE(router, nullptr);
  const auto listen = router->local_endpoint();

  // One session reaped while its return task still waits, one live session.
  UdpPeer reaped(EchoServer::loopback_v4());
  reaped.send_to("quiet", listen);
  ASSERT_TRUE(reaped.receive().has_value());
  time->store(time->load() + setup.periods.idle_timeout);
  router->reap();
  ASSERT_TRUE(log->wait_for(info, "reaping idle session " + to_string(reaped.endpoint())));
  UdpPeer live(EchoServer::loopback_v4());
  live.send_to("busy", listen);
  ASSERT_TRUE(live.receive().has_value());

  ASSERT_TRUE(stop_and_wait(runtime, router)) << "stop did not return";

  EXPECT_TRUE(router->stopping());
  EXPECT_EQ(log->count(info, "session closed " + to_string(reaped.endpoint())), 1U);
  EXPECT_EQ(log->count(info, "session closed " + to_string(live.endpoint())), 1U);
  EXPECT_EQ(router->session_count(), 0U);
  live.send_to("after the stop", listen);
  EXPECT_FALSE(live.receive(SILENCE).has_value());
  EXPECT_TRUE(can_bind(listen)) << "the listen port is still taken";
}

TEST(RelayStop, RelayWhoseLoopNeverRanStopsToo) {
  Runtime runtime;
  EchoServer server;
  auto bound =
      Router::bind(runtime.io.get_executor(), EchoServer::loopback_v4(), server.endpoint());
  ASSERT_TRUE(bound.has_value());
  const auto listen = (*bound)->local_endpoint();

  ASSERT_TRUE(stop_and_wait(runtime, *bound)) << "stop did not return";
  EXPECT_TRUE(can_bind(listen));
}

} // namespace
} // namespace tesk::router::testing
