// The media relays of NetherNet joins on loopback: the first answer through one is a join, one
// that carries nothing back is reported, and each ends after its idle period with its port free.
#include "nethernet/join_relays.hpp"

#include "test_support.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

using testing::LOOPBACK;

// Opens relays on loopback and sends real datagrams through them, with plain UDP sockets in the
// places of console and server. The relays work on context_, which a background thread runs; the
// test's sockets belong to sockets_, which is never run, because they are used only with direct
// calls from the test thread. What the relays do therefore shows up on another thread, and the
// tests poll the shared log and the relay count for it. A test that needs other limits or timings
// calls remake before it opens its first relay.
class JoinRelaysTest : public ::testing::Test {
protected:
  JoinRelaysTest() {
    // The relays are in place before the thread starts. With these timings an unanswered relay
    // meets its join deadline (300 ms) before its idle timeout (400 ms).
    remake(400ms, {});
    thread_ = std::thread([this] { context_.run(); });
  }
  // New relays with `idle` as the idle timeout, `limits` and `deadline` as the join deadline.
  void remake(std::chrono::milliseconds idle, JoinRelayLimits limits,
              std::chrono::milliseconds deadline = 300ms) {
    JoinRelayTiming timing;
    timing.relay.idle_timeout = idle;
    timing.relay.reap_period = 100ms;
    timing.join_deadline = deadline;
    timing.check_period = 20ms;
    // Assigning drops the fixture's reference to the earlier relays, so a port opened before a
    // remake cannot be reached through relays_ afterwards. The hook holds a bare this, which the
    // destructor keeps valid by joining the thread before any member goes.
    relays_ = std::make_shared<JoinRelays>(
        context_.get_executor(), state_, timing, limits,
        JoinRelayHooks{.on_joined = [this](const asio::ip::address&) { ++joins_; }});
  }
  ~JoinRelaysTest() override {
    // stop makes run return even with timers still pending. The join has to follow here, since
    // destroying a joinable std::thread ends the process and the members below are used by that
    // thread until it is done.
    work_.reset();
    context_.stop();
    thread_.join();
  }

  // Matches a whole log line, not a part of one. The state is looked at before the clock, so even
  // a patience of zero gets one look, and a line that is already there returns at once.
  bool log_has(const std::string& line, std::chrono::milliseconds patience = 3s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
      if (state_->read(
              [&](const ServiceState& s) { return std::ranges::find(s.log, line) != s.log.end(); }))
        return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // True as soon as no relay is open, which also holds when none was ever opened, so a test has to
  // open one first for the result to mean anything.
  bool closed_within(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (relays_->relay_count() != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  asio::io_context context_;
  // Keeps run from returning while there is nothing to do, as between the start of the thread and
  // the first relay.
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  // Atomic because the hook may count on the context's thread while the test reads.
  std::atomic<int> joins_{0};
  std::shared_ptr<JoinRelays> relays_;
  std::thread thread_;
  asio::io_context sockets_; // the test thread's own
};

TEST_F(JoinRelaysTest, TheFirstAnswerIsAJoinAndTheRelayEndsWhenIdleWithItsPortFree) {
  udp::socket server(sockets_, LOOPBACK);
  udp::socket console(sockets_, LOOPBACK);
  const auto port = relays_->open(console.local_endpoint(), server.local_endpoint());
  ASSERT_TRUE(port.has_value()) << port.error().text();
  const udp::endpoint relay(LOOPBACK.address(), *port);

  // The console's datagram has to go first: the server learns the relay's address on its side only
  // from the sender of what it receives.
  console.send_to(asio::buffer(std::array<std::uint8_t, 3>{1, 2, 3}), relay);
  std::array<std::uint8_t, 16> buffer{};
  udp::endpoint from;
  ASSERT_EQ(server.receive_from(asio::buffer(buffer), from), 3U);
  // The blocking receive above proves that the datagram has crossed the relay, so the session can
  // be checked without polling.
  EXPECT_EQ(relays_->session_count(), 1U);
  server.send_to(asio::buffer(std::array<std::uint8_t, 1>{7}), from);
  ASSERT_EQ(console.receive_from(asio::buffer(buffer), from), 1U);
  // The answer has to come from the very port the console sent to, not from the port the relay
  // uses towards the server.
  EXPECT_EQ(from, relay);
  EXPECT_TRUE(log_has("console 127.0.0.1 joined over NetherNet"));
  EXPECT_EQ(joins_.load(), 1);

  EXPECT_TRUE(closed_within(5s)) << "the relay outlived its idle period";
  EXPECT_EQ(relays_->session_count(), 0U);
  // Binding a new socket to the same endpoint, without any reuse option, fails while another
  // socket holds it. The overload with an error code turns that into a test failure with its
  // reason instead of an exception.
  udp::socket again(sockets_);
  std::error_code error;
  again.open(udp::v4());
  again.bind(relay, error);
  EXPECT_FALSE(error) << "the relay's port is still taken: " << error.message();
}

TEST_F(JoinRelaysTest, ARelayTheServerNeverAnswersThroughIsReportedAndEnds) {
  udp::socket server(sockets_, LOOPBACK);
  udp::socket console(sockets_, LOOPBACK);
  const auto port = relays_->open(console.local_endpoint(), server.local_endpoint());
  ASSERT_TRUE(port.has_value());
  console.send_to(asio::buffer(std::array<std::uint8_t, 2>{1, 2}),
                  udp::endpoint(LOOPBACK.address(), *port));
  // The server's port is chosen at run time, so the expected line is put together from the bound
  // socket. The count at its end is the single datagram sent above.
  EXPECT_TRUE(log_has("console 127.0.0.1 did not join over NetherNet: nothing came back from the "
                      "server at " +
                      server.local_endpoint().address().to_string() + ":" +
                      std::to_string(server.local_endpoint().port()) + " (1 datagrams sent)"));
  EXPECT_EQ(joins_.load(), 0);
  EXPECT_TRUE(closed_within(5s));
}

// A device that makes the bridge open relays it never uses: a few per address, a few in all,
// refused beyond (counted), and each ends at the join deadline, long before its idle timeout.
TEST_F(JoinRelaysTest, RelaysAreCappedPerConsoleAndInAllAndUnusedOnesEndAtTheDeadline) {
  // The idle timeout of 30 s is far beyond the 5 s waited below, so relays that close in time can
  // only have met the join deadline, left at its default of 300 ms.
  remake(30s, {.per_console = 2, .total = 3, .sessions = 2, .session_total = 0});
  udp::socket server(sockets_, LOOPBACK);
  // No socket is bound to these three endpoints: opening a relay takes only the console's address
  // and port, and this test sends nothing.
  const udp::endpoint flooder(asio::ip::make_address("127.0.0.1"), 40000);
  const udp::endpoint other(asio::ip::make_address("127.0.0.2"), 40000);
  const udp::endpoint third(asio::ip::make_address("127.0.0.3"), 40000);
  ASSERT_TRUE(relays_->open(flooder, server.local_endpoint()).has_value());
  ASSERT_TRUE(relays_->open(flooder, server.local_endpoint()).has_value());
  // Two of three places are taken in all, so only the limit of two per console can refuse this
  // one.
  const auto refused = relays_->open(flooder, server.local_endpoint());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().capped);
  EXPECT_EQ(refused.error().text(), "2 join relays open for console 127.0.0.1, the most for one "
                                    "console");
  ASSERT_TRUE(relays_->open(other, server.local_endpoint()).has_value());
  // This console has no relay yet, but 2 + 1 = 3 are open, so here it is the total that refuses.
  const auto full = relays_->open(third, server.local_endpoint());
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().text(), "3 join relays open, the most at once");
  EXPECT_EQ(relays_->refusals(), 2U);
  EXPECT_TRUE(closed_within(5s)) << "unused relays outlived the join deadline";
  // Relays that ended no longer count against the total.
  EXPECT_TRUE(relays_->open(third, server.local_endpoint()).has_value()) << "room again";
}

// Opens from several threads at once, as the bridge's thread and its POST threads make them, each
// binding its socket outside the lock: the limits hold exactly, and every refusal is counted.
TEST_F(JoinRelaysTest, CapsHoldExactlyWhenManyThreadsOpenAtOnce) {
  constexpr std::size_t PER_CONSOLE = 3;
  constexpr std::size_t TOTAL = 5;
  constexpr std::size_t THREADS = 8;
  constexpr std::size_t TRIES = 4; // per thread
  // Both times are 30 s so that no relay ends during the run. One that did would free its place,
  // and more than TOTAL opens could succeed.
  remake(30s, {.per_console = PER_CONSOLE, .total = TOTAL, .sessions = 2, .session_total = 0}, 30s);
  udp::socket server(sockets_, LOOPBACK);
  const std::array consoles{udp::endpoint(asio::ip::make_address("127.0.0.1"), 40000),
                            udp::endpoint(asio::ip::make_address("127.0.0.2"), 40000)};
  std::array<std::atomic<std::size_t>, 2> opened{};
  std::atomic<std::size_t> capped{0};
  // Holds every thread until all eight have arrived, so that their opens overlap as much as
  // possible.
  std::latch start(THREADS);
  {
    // The vector of jthreads ends with this block and joins them all, so the counters are final
    // when they are checked.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < THREADS; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (std::size_t i = 0; i < TRIES; ++i) {
          // Even threads open for the first console and odd ones for the second: 4 threads with 4
          // tries make 16 opens each, well over either limit.
          const auto port = relays_->open(consoles[t % 2], server.local_endpoint());
          if (port)
            ++opened[t % 2];
          else if (port.error().capped)
            ++capped;
        }
      });
  }
  EXPECT_LE(opened[0].load(), PER_CONSOLE);
  EXPECT_LE(opened[1].load(), PER_CONSOLE);
  // The consoles' own limits would allow 3 + 3 = 6, so the total of 5 is reached as well and the
  // split is 3 and 2, either way round.
  EXPECT_EQ(opened[0] + opened[1], TOTAL);
  // 8 * 4 = 32 opens less the 5 that succeed leaves 27. An open that failed for another reason,
  // such as a bind error, would be in neither counter and break this sum.
  EXPECT_EQ(capped.load(), THREADS * TRIES - TOTAL) << "a failure other than a limit";
  EXPECT_EQ(relays_->refusals(), THREADS * TRIES - TOTAL);
  EXPECT_EQ(relays_->relay_count(), TOTAL);
}

// A relay carries the datagrams of the console it was opened for, and no one else's.
TEST_F(JoinRelaysTest, ARelayAdmitsOnlyItsConsole) {
  udp::socket server(sockets_, LOOPBACK);
  udp::socket console(sockets_, LOOPBACK);
  udp::socket stranger(sockets_, udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
  const auto port = relays_->open(console.local_endpoint(), server.local_endpoint());
  ASSERT_TRUE(port.has_value());
  const udp::endpoint relay(LOOPBACK.address(), *port);
  // The stranger sends first and with another length. If its datagram were let through, the
  // server's first receive would most likely give 2 bytes instead of 3.
  stranger.send_to(asio::buffer(std::array<std::uint8_t, 2>{6, 6}), relay);
  console.send_to(asio::buffer(std::array<std::uint8_t, 3>{1, 2, 3}), relay);
  std::array<std::uint8_t, 16> buffer{};
  udp::endpoint from;
  EXPECT_EQ(server.receive_from(asio::buffer(buffer), from), 3U)
      << "the stranger's datagram reached the server";
  // The stranger got no session of its own either.
  EXPECT_EQ(relays_->session_count(), 1U);
}

} // namespace
} // namespace tesk::core
