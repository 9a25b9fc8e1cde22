// The session table's rules: the caps on sessions, making room by ending reaped sessions,
// the guard against the relay's own upstream sockets, and no new session once stopping.
#include "session_table.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tesk::router {
namespace {

using Kind = Admission::Kind;
using namespace std::chrono_literals;

udp::endpoint at(const char* address, unsigned short port) {
  return {asio::ip::make_address(address), port};
}

class SessionTableTest : public ::testing::Test {
protected:
  asio::io_context io; // before the table: its sockets live on this context
  // The upstream sockets connect to a port on loopback; nothing needs to listen there.
  SessionTable table{io.get_executor(), at("127.0.0.1", 9), {.per_address = 3, .total = 5}};

  Admission admit(const udp::endpoint& sender, Clock::time_point when) {
    auto admitted = table.admit(sender, when, stopping);
    EXPECT_TRUE(admitted.has_value()) << admitted.error().text();
    return admitted ? *admitted : Admission{};
  }

  std::atomic<bool> stopping{false};
  Clock::time_point now = Clock::time_point{} + 1h;
};

TEST_F(SessionTableTest, CapsSessionsPerAddressAndInAllWithOneLinePerPeriod) {
  for (unsigned short port = 1000; port < 1003; ++port)
    EXPECT_EQ(admit(at("127.0.0.1", port), now).kind, Kind::opened) << port;
  EXPECT_EQ(admit(at("127.0.0.1", 1000), now).kind, Kind::existing);

  const auto refused = admit(at("127.0.0.1", 1003), now);
  EXPECT_EQ(refused.kind, Kind::capped);
  EXPECT_TRUE(refused.per_address);
  EXPECT_EQ(refused.limit, 3U);
  EXPECT_EQ(refused.refusals_to_log, 1U) << "the first refusal is logged";
  EXPECT_EQ(admit(at("127.0.0.1", 1004), now + 1s).refusals_to_log, 0U) << "then held back";
  EXPECT_EQ(admit(at("::ffff:127.0.0.1", 1005), now + 2s).kind, Kind::capped)
      << "an IPv4-mapped sender is the same address";

  EXPECT_EQ(admit(at("127.0.0.2", 1000), now).kind, Kind::opened);
  EXPECT_EQ(admit(at("127.0.0.2", 1001), now).kind, Kind::opened);
  const auto full = admit(at("127.0.0.3", 1000), now + SessionTable::REFUSAL_LINE_PERIOD);
  EXPECT_EQ(full.kind, Kind::capped);
  EXPECT_FALSE(full.per_address);
  EXPECT_EQ(full.limit, 5U);
  EXPECT_EQ(full.refusals_to_log, 3U) << "the line counts the refusals held back";
  EXPECT_EQ(table.size(), 5U);
}

// The server moved: every session ends (its socket is handed back to cancel, and keeps being
// handed back until its task ends), the consoles open new ones at once, connected to the new
// address, and the ended ones no longer count against the limits.
TEST_F(SessionTableTest, ANewUpstreamEndsEverySessionAndNewOnesConnectThere) {
  std::vector<std::shared_ptr<udp::socket>> sockets;
  for (unsigned short port = 1000; port < 1003; ++port)
    sockets.push_back(admit(at("127.0.0.1", port), now).socket);
  ASSERT_EQ(table.retire_idle(now + 60s, 60s).size(), 3U);
  sockets.push_back(admit(at("127.0.0.1", 1000), now + 61s).socket); // live again, reaped kept
  now += 61s;

  const auto ended = table.set_upstream(at("127.0.0.2", 9));
  EXPECT_EQ(ended.size(), 4U) << "the live session and the three reaped ones";
  EXPECT_EQ(table.size(), 0U);
  EXPECT_EQ(table.upstream(), at("127.0.0.2", 9));
  EXPECT_EQ(table.quiet_reaped(now, 60s).size(), 4U) << "cancelled again until their tasks end";

  for (unsigned short port = 1000; port < 1003; ++port) {
    const auto admission = admit(at("127.0.0.1", port), now);
    ASSERT_EQ(admission.kind, Kind::opened) << port << ": the old sessions count no more";
    std::error_code error;
    EXPECT_EQ(admission.socket->remote_endpoint(error), at("127.0.0.2", 9));
  }
}

TEST_F(SessionTableTest, ClosedSessionGivesItsPlaceBack) {
  std::vector<std::shared_ptr<udp::socket>> sockets;
  for (unsigned short port = 1000; port < 1003; ++port)
    sockets.push_back(admit(at("127.0.0.1", port), now).socket);
  ASSERT_EQ(admit(at("127.0.0.1", 1003), now).kind, Kind::capped);

  table.remove_own(at("127.0.0.1", 1001), sockets[1].get());
  EXPECT_EQ(admit(at("127.0.0.1", 1003), now).kind, Kind::opened);
}

TEST_F(SessionTableTest, ReapedSessionsCountAndTheQuietestEndsToMakeRoom) {
  std::vector<std::shared_ptr<udp::socket>> sockets;
  for (unsigned short port = 1000; port < 1003; ++port) {
    sockets.push_back(admit(at("127.0.0.1", port), now).socket);
    now += 1s;
  }
  // All three are reaped; the task of the first relayed a late reply since.
  ASSERT_EQ(table.retire_idle(now + 60s, 60s).size(), 3U);
  table.touch_after_reply(at("127.0.0.1", 1000), sockets[0].get(), now + 70s);
  table.touch_after_reply(at("127.0.0.1", 1002), sockets[2].get(), now + 65s);
  EXPECT_EQ(table.size(), 0U);

  const auto admitted = admit(at("127.0.0.1", 1003), now + 80s);
  EXPECT_EQ(admitted.kind, Kind::opened) << "a reaped session makes room";
  EXPECT_EQ(admitted.to_end, sockets[1]) << "the one quiet longest ends";

  // The ended one is cancelled on every pass until its task cleans up, however fresh.
  const auto quiet = table.quiet_reaped(now + 81s, 60s);
  ASSERT_EQ(quiet.size(), 1U);
  EXPECT_EQ(quiet[0], sockets[1]);
  table.remove_own(at("127.0.0.1", 1001), sockets[1].get());
  EXPECT_TRUE(table.quiet_reaped(now + 81s, 60s).empty());

  EXPECT_EQ(admit(at("127.0.0.1", 1004), now + 82s).to_end, sockets[2]);
  EXPECT_EQ(admit(at("127.0.0.1", 1005), now + 83s).to_end, sockets[0]);
  EXPECT_EQ(admit(at("127.0.0.1", 1006), now + 84s).kind, Kind::capped)
      << "live sessions are never ended to make room";
}

TEST_F(SessionTableTest, SenderThatIsOneOfTheRelaysOwnUpstreamSocketsIsRefused) {
  const auto opened = admit(at("127.0.0.1", 1000), now);
  ASSERT_EQ(opened.kind, Kind::opened);
  const auto own_port = opened.socket->local_endpoint().port();

  EXPECT_EQ(admit(at("127.0.0.1", own_port), now).kind, Kind::own_upstream);
  EXPECT_EQ(admit(at("192.0.2.1", own_port), now).kind, Kind::foreign)
      << "another machine with that port is judged by the sender filter alone";

  table.remove_own(at("127.0.0.1", 1000), opened.socket.get());
  EXPECT_EQ(admit(at("127.0.0.1", own_port), now).kind, Kind::opened)
      << "a port that is no longer the relay's own is a sender like any other";
}

TEST_F(SessionTableTest, NoSessionOpensOnceStoppingButExistingOnesAreFound) {
  ASSERT_EQ(admit(at("127.0.0.1", 1000), now).kind, Kind::opened);
  stopping = true;
  EXPECT_EQ(admit(at("127.0.0.1", 1001), now).kind, Kind::stopping);
  EXPECT_EQ(admit(at("127.0.0.1", 1000), now).kind, Kind::existing);
  EXPECT_EQ(table.size(), 1U);
}

} // namespace
} // namespace tesk::router
