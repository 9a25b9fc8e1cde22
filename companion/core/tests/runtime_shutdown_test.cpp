// Shutting the runtime down while the game port relay is moving: neither context may own work
// of the other when it is destroyed (the debug preset's AddressSanitizer checks the frees).
#include "service/runtime.hpp"

#include "fake_server.hpp"
#include "raknet/game_port_relay.hpp"
#include "raknet/reachability_monitor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeServer;
using testing::free_port;
using testing::loopback;
using testing::status_advertising;

bool has_line(const SharedState& state, const std::string& line) {
  const auto log = state.snapshot().log;
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Keeps the relay's worker busy until its context is stopped, so that whatever the monitor
// hands to the relay from now on is still waiting there when the runtime goes.
void hold_relay_until_stopped(Runtime& runtime) {
  auto& relay = asio::query(runtime.relay_executor(), asio::execution::context);
  asio::post(runtime.relay_executor(), [&relay] {
    while (!relay.stopped())
      std::this_thread::sleep_for(1ms);
  });
}

TEST(RuntimeShutdown, RightAfterTheAdvertisedPortChanges) {
  const auto first = free_port();
  FakeServer server(status_advertising(first));
  auto state = std::make_shared<SharedState>();
  auto runtime = Runtime::create();
  ASSERT_TRUE(runtime);
  // Held by the tasks only, as in the service.
  auto game_port = std::make_shared<GamePortRelay>((*runtime)->relay_executor(),
                                                   loopback(free_port()), server.endpoint(), state);
  MonitorTiming timing;
  timing.interval = 20ms;
  asio::co_spawn((*runtime)->service_executor(),
                 monitor_reachability(server.endpoint(), state, timing, std::move(game_port)),
                 asio::detached);
  ASSERT_TRUE(eventually(
      [&] { return has_line(*state, fmt::format("relaying game port {}", first)); }, 5s));

  hold_relay_until_stopped(**runtime);
  const auto pings_before = server.arrivals().size();
  server.set_status(status_advertising(free_port()));
  // Pongs with the new port reach the monitor while the relay cannot act on them: two in a
  // row make a switch, unless the monitor is left waiting for the relay after the first.
  (void)eventually([&] { return server.arrivals().size() >= pings_before + 3; }, 1s);
  std::this_thread::sleep_for(30ms);

  runtime->reset(); // AddressSanitizer reports any use of a context already destroyed
  EXPECT_EQ(state.use_count(), 1) << "every task let go of the state";
}

} // namespace
} // namespace tesk::core
