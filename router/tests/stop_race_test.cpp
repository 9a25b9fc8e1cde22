// Stopping the relay at the moment its loop is about to open a session for a new sender:
// the loop must neither deadlock on its own table nor open the session.
#include "relay_harness.hpp"
#include "tesk/net/address.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

namespace tesk::router::testing {
namespace {

using net::to_string;

using spdlog::level::info;

TEST(RelayStopRace, StopJustBeforeANewSessionOpensEndsTheRelayWithoutThatSession) {
  auto log = LogCapture::install();
  Runtime runtime;
  EchoServer server;
  UdpPeer early(EchoServer::loopback_v4());
  UdpPeer late(EchoServer::loopback_v4());

  // The loop calls the hook on its own thread; for the late console it starts stop() there,
  // which sets the stop flag at once and waits, as stop() does when the game-port relay
  // switches ports while the loop is inside a batch.
  std::mutex stop_mutex;
  std::shared_ptr<Router> relay;
  std::future<void> stopped;
  RelaySetup setup;
  setup.test.before_session_lookup = [&](const udp::endpoint& sender) {
    if (sender != late.endpoint()) return;
    const std::lock_guard lock(stop_mutex);
    if (!stopped.valid())
      stopped = asio::co_spawn(runtime.io, Router::stop(relay), asio::use_future);
  };
  auto router = start_relay(runtime, server.endpoint(), std::move(setup));
  ASSERT_NE(router, nullptr);
  {
    const std::lock_guard lock(stop_mutex);
    relay = router;
  }
  early.send_to("before", router->local_endpoint());
  ASSERT_TRUE(early.receive().has_value());

  late.send_to("during the stop", router->local_endpoint());
  std::future_status status = std::future_status::timeout;
  for (auto waited = 0ms; waited < PATIENCE && status != std::future_status::ready;
       waited += 10ms) {
    {
      const std::lock_guard lock(stop_mutex);
      if (stopped.valid()) status = stopped.wait_for(0ms);
    }
    if (status != std::future_status::ready) std::this_thread::sleep_for(10ms);
  }
  if (status != std::future_status::ready) {
    // A relay thread that waits on its own lock can be neither joined nor ended.
    std::fputs("stop() did not return: the relay thread is stuck\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }

  EXPECT_EQ(log->count(info, "new session " + to_string(late.endpoint()) + " -> " +
                                 to_string(server.endpoint())),
            0U)
      << "no session opens once stop is set";
  EXPECT_EQ(log->count(info, "session closed " + to_string(early.endpoint())), 1U);
  EXPECT_EQ(router->session_count(), 0U);
  EXPECT_EQ(server.senders().size(), 1U) << "the late datagram must not reach the server";
}

} // namespace
} // namespace tesk::router::testing
