// The relay on the advertised game port: which ports get one, how it moves and stops, and what a
// taken port shows (the whole service on such a port: service_test.cpp).
#include "raknet/game_port_relay.hpp"

#include "fake_server.hpp"
#include "pinging_console.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service.hpp"
#include "tesk/net/address.hpp"
#include "tesk/proto/offline.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::eventually;
using testing::FakeServer;
using testing::free_port;
using testing::loopback;
using testing::status_advertising;

// Finds out by binding for real. The socket closes on return, so the check itself does not keep
// the port.
bool can_bind(unsigned short port) {
  asio::io_context context;
  udp::socket socket(context, udp::v4());
  asio::error_code ec;
  socket.bind(loopback(port), ec);
  return !ec;
}

using Console = testing::PingingConsole;

// The component on a two-thread runtime, as in the service, beside a beacon on `listen`.
class GamePortRelayTest : public ::testing::Test {
protected:
  // The threads start in the body, when every member is already built. work_ keeps run() from
  // returning while no coroutine is pending.
  GamePortRelayTest() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this] { context_.run(); });
  }
  // The relay is let go first, while the threads still run. Then the work guard goes and the
  // context stops, so every run() returns and the joins can finish. A thread left unjoined would
  // end the process when threads_ is destroyed.
  ~GamePortRelayTest() override {
    relay_.reset();
    work_.reset();
    context_.stop();
    for (auto& thread : threads_)
      thread.join();
  }

  // One pong advertising `port`, followed to the end.
  void pong(std::uint64_t port) {
    // The coroutine runs on the context's threads while the test thread waits for its future. Once
    // that is ready, follow() has finished, so a test can look at the Activity, the sessions and
    // the ports without polling. The time limit turns a hang into a failure.
    auto done = asio::co_spawn(context_, relay_->follow(port), asio::use_future);
    ASSERT_EQ(done.wait_for(3s), std::future_status::ready) << "follow(" << port << ") hangs";
  }
  // Two pongs in a row: what makes the relay move.
  void follow(std::uint64_t port) {
    pong(port);
    pong(port);
  }
  std::vector<std::string> activity() const {
    const auto log = state_->snapshot().log;
    return {log.begin(), log.end()};
  }

  FakeServer server_{status_advertising(19134)};
  // The fixture opens no socket on this port; the relay is only told that it is the listen
  // address.
  const udp::endpoint listen_ = loopback(free_port());
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  asio::io_context context_{2};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      context_.get_executor()};
  std::vector<std::thread> threads_;
  // Declared last because its initialiser uses the context, the listen address, the server and the
  // state above it.
  std::shared_ptr<GamePortRelay> relay_ =
      std::make_shared<GamePortRelay>(context_.get_executor(), listen_, server_.endpoint(), state_);
};

TEST_F(GamePortRelayTest, PortsTheBeaconCoversGetNoRelay) {
  // Both ports go to the same relay, so the empty Activity after the second one also covers the
  // first.
  for (const unsigned short port : {LISTEN_PORT, listen_.port()}) {
    follow(port);
    EXPECT_THAT(activity(), ElementsAre()) << "port " << port;
    EXPECT_EQ(relay_->session_count(), 0U);
  }
}

TEST_F(GamePortRelayTest, RelaysOnTheAdvertisedPortAndMovesWithIt) {
  const auto first = free_port();
  follow(first);
  EXPECT_THAT(activity(), ElementsAre(fmt::format("relaying game port {}", first)));
  Console console;
  // ping() is compared with the address it was sent to: the console must see the pong come from
  // the relay's port, not from the server's own.
  EXPECT_EQ(console.ping(loopback(first)), loopback(first)) << "answered from the game port";
  EXPECT_EQ(relay_->session_count(), 1U);
  follow(first); // the same port again changes nothing
  EXPECT_EQ(activity().size(), 1U);

  const auto second = free_port();
  follow(second);
  // The order counts: the old port is given up before the new one is reported.
  EXPECT_THAT(activity(), ElementsAre(fmt::format("relaying game port {}", first),
                                      fmt::format("stopped relaying game port {}", first),
                                      fmt::format("relaying game port {}", second)));
  EXPECT_EQ(relay_->session_count(), 0U) << "the old port's session ended with it";
  // This bind comes right after follow() ends, so the relay must have closed its socket by then
  // and not some time later.
  EXPECT_TRUE(can_bind(first)) << "the old port is free again";
  EXPECT_EQ(console.ping(loopback(second)), loopback(second));
  EXPECT_EQ(relay_->session_count(), 1U);

  follow(LISTEN_PORT); // the server is back on the usual port
  EXPECT_EQ(activity().back(), fmt::format("stopped relaying game port {}", second));
  // The four lines are start and stop for the first port, then start and stop for the second.
  // Going back to LISTEN_PORT adds no line of its own.
  EXPECT_EQ(activity().size(), 4U);
  EXPECT_TRUE(can_bind(second));
  EXPECT_EQ(relay_->session_count(), 0U);
}

TEST_F(GamePortRelayTest, TakenPortIsShownLikeATakenListenPortAndTriedOncePerChange) {
  asio::io_context context;
  // Holds its port until the test ends, so each attempt by the relay to bind it fails.
  udp::socket holder(context, loopback());
  const auto taken = holder.local_endpoint();
  const auto taken_text = net::to_string(taken);
  const std::string error = "binding router socket on " + taken_text;

  // The first pong already leads to a bind, since no port was followed before. The three after it
  // name the same port and must not try again, which would add more failure lines.
  for (int probe = 0; probe < 4; ++probe)
    pong(taken.port());
  EXPECT_THAT(activity(), ElementsAre(testing::bind_failure_line(taken, "router")));
  EXPECT_EQ(state_->snapshot().last_error, error);
  EXPECT_EQ(relay_->session_count(), 0U);

  const auto other = free_port();
  follow(other); // a new port is tried; nothing ran on the taken one, so nothing stops
  // One line for the failed bind and one for the new port; a "stopped relaying" line would make it
  // three.
  EXPECT_EQ(activity().size(), 2U);
  EXPECT_EQ(activity().back(), fmt::format("relaying game port {}", other));
}

// Checks both sides of each edge. The argument is 64 bits wide so that large values are not cut
// down first: 85668 reduced to 16 bits would be 20132, which is inside the range.
TEST(FollowableGamePort, OnlyPortsFrom1024To65535) {
  for (const std::uint64_t port : {0ULL, 1ULL, 53ULL, 1023ULL, 65536ULL, 85668ULL, ~0ULL})
    EXPECT_FALSE(followable_game_port(port)) << port;
  for (const std::uint64_t port : {1024ULL, 19132ULL, 19134ULL, 65535ULL})
    EXPECT_TRUE(followable_game_port(port)) << port;
}

// Sequences of pongs, with the Activity they leave. P and Q stand for two free ports.
struct PongCase {
  const char* name;
  // Holds P and Q next to literal port numbers, so a case cannot use the real ports 1 and 2.
  std::vector<std::uint64_t> pongs;
  // Patterns in which {P} and {Q} stand for the port numbers picked when the test runs.
  std::vector<std::string> activity;
};
constexpr std::uint64_t P = 1, Q = 2;

class GamePortPongs : public GamePortRelayTest, public ::testing::WithParamInterface<PongCase> {};

TEST_P(GamePortPongs, MoveOnlyOnTwoPongsInARowAndIgnoreOutOfRangePortsOnce) {
  const auto p = free_port();
  auto q = free_port();
  // free_port() releases the port before it returns, so a second call may give the same one. With
  // equal ports a move from P to Q would be no change at all.
  while (q == p)
    q = free_port();
  for (auto port : GetParam().pongs)
    pong(port == P ? p : port == Q ? q : port);
  std::vector<std::string> expected;
  // The pattern is not a compile-time constant, hence fmt::runtime. With p = 50000, "relaying game
  // port {P}" becomes "relaying game port 50000"; a pattern need not use both arguments.
  for (const auto& line : GetParam().activity)
    expected.push_back(fmt::format(fmt::runtime(line), fmt::arg("P", p), fmt::arg("Q", q)));
  EXPECT_EQ(activity(), expected);
  follow(LISTEN_PORT); // frees P or Q again
}

// How the less obvious cases run: in P, Q, P, Q each P ends the run of Q, so Q never counts two.
// In P, Q, 53, Q the ignored port does the same. LISTEN_PORT counts as the first port followed, so
// a single P after it is not enough, while an ignored 53 does not count and the P after it is
// followed at once. 53, 54, 53, 54 gives two lines, so the relay remembers more than the last
// ignored value.
INSTANTIATE_TEST_SUITE_P(
    Sequences, GamePortPongs,
    ::testing::Values(
        PongCase{"TheFirstPortIsFollowedAtOnce", {P}, {"relaying game port {P}"}},
        PongCase{"OnePongOfANewPortIsNotEnough", {P, Q}, {"relaying game port {P}"}},
        PongCase{"AFlippingServerMovesNothing", {P, Q, P, Q, P, Q}, {"relaying game port {P}"}},
        PongCase{
            "MovesOnTheSecondPongOfTheNewPort",
            {P, Q, Q},
            {"relaying game port {P}", "stopped relaying game port {P}", "relaying game port {Q}"}},
        PongCase{"AfterTheUsualPortOnePongElsewhereIsNotEnough", {LISTEN_PORT, P}, {}},
        PongCase{"SystemPortIsIgnoredOnce", {53, 53, 53}, {"ignoring game port 53"}},
        PongCase{"PortZeroIsIgnored", {0, 0}, {"ignoring game port 0"}},
        PongCase{"AboveTheRangeIsIgnoredNotWrapped", {85668, 85668}, {"ignoring game port 85668"}},
        PongCase{"RangeEdges",
                 {1023, 65536, 1023},
                 {"ignoring game port 1023", "ignoring game port 65536"}},
        PongCase{"EachIgnoredValueOnce",
                 {53, 54, 53, 54},
                 {"ignoring game port 53", "ignoring game port 54"}},
        PongCase{"AnIgnoredPortBreaksTheRun",
                 {P, Q, 53, Q},
                 {"relaying game port {P}", "ignoring game port 53"}},
        PongCase{"AnIgnoredPortKeepsTheRelay",
                 {P, 80, 80, P},
                 {"relaying game port {P}", "ignoring game port 80"}},
        PongCase{"AnIgnoredFirstPortLeavesTheNextOneFirst",
                 {53, P},
                 {"ignoring game port 53", "relaying game port {P}"}}),
    [](const ::testing::TestParamInfo<PongCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tesk::core
