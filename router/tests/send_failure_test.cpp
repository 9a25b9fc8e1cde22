// Failed sends in either direction end no session: a socket whose source address is gone is
// re-opened, a datagram the console cannot be sent is dropped, and the warning lines about
// them carry the system's reason at most once per period for a session.
#include "relay_harness.hpp"
#include "tesk/net/address.hpp"
#include "tesk/router/line_limiter.hpp"
#include "tesk/router/send_failure.hpp"

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#ifdef _WIN32
#include <winsock2.h>
#endif
#include <memory>
#include <string>
#include <thread>

namespace tesk::router::testing {
namespace {

using net::to_string;
using spdlog::level::info;
using spdlog::level::warn;

// The system's own numbers for the errors the relay tells apart (Winsock's on Windows).
#ifdef _WIN32
constexpr int ADDRESS_NOT_AVAILABLE = WSAEADDRNOTAVAIL;
constexpr int NETWORK_UNREACHABLE = WSAENETUNREACH;
constexpr int CONNECTION_REFUSED = WSAECONNREFUSED;
#else
constexpr int ADDRESS_NOT_AVAILABLE = EADDRNOTAVAIL;
constexpr int NETWORK_UNREACHABLE = ENETUNREACH;
constexpr int CONNECTION_REFUSED = ECONNREFUSED;
#endif

std::error_code system_error(int code) {
  return {code, asio::error::get_system_category()};
}

// A failure the test turns on for a number of sends, then off again.
struct InjectedFault {
  std::shared_ptr<std::atomic<int>> left = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::error_code> error = std::make_shared<std::error_code>();

  // Set before the relay starts; only `left` changes afterwards.
  void arm(std::error_code with, int sends) {
    *error = with;
    left->store(sends);
  }
  void disarm() const { left->store(0); }
  std::function<std::error_code(const udp::endpoint&)> hook() const {
    return [left = left, error = error](const udp::endpoint&) {
      if (left->load() <= 0) return std::error_code{};
      left->fetch_sub(1);
      return *error;
    };
  }
};

class SendFailureTest : public ::testing::Test {
protected:
  void start(RelayTestSeams test) {
    test.now = [time = time] { return time->load(); };
    router = start_relay(runtime, server.endpoint(), {.test = std::move(test)});
    ASSERT_NE(router, nullptr);
  }
  [[nodiscard]] udp::endpoint relay() const { return router->local_endpoint(); }
  void advance(Clock::duration by) const { time->store(time->load() + by); }

  // Sends `bytes` from the console and returns the server's view of its source.
  udp::endpoint to_server(const std::string& bytes) {
    console.send_to(bytes, relay());
    const auto got = server.receive();
    EXPECT_TRUE(got.has_value()) << "the server never got " << bytes;
    if (!got) return {};
    EXPECT_EQ(got->bytes, bytes);
    return got->from;
  }
  std::size_t lines_starting(spdlog::level::level_enum level, const std::string& prefix) {
    std::size_t found = 0;
    for (const auto& record : log->records())
      if (record.level == level && record.text.starts_with(prefix)) ++found;
    return found;
  }

  std::shared_ptr<LogCapture> log = LogCapture::install();
  std::shared_ptr<std::atomic<Clock::time_point>> time =
      std::make_shared<std::atomic<Clock::time_point>>(Clock::time_point{} + std::chrono::hours(1));
  Runtime runtime;
  UdpPeer server{EchoServer::loopback_v4()};
  UdpPeer console{EchoServer::loopback_v4()};
  std::shared_ptr<Router> router;
};

TEST(SourceAddressGone, OnlyTheErrorsOfALostSourceAddress) {
  const struct {
    std::error_code error;
    bool gone;
  } cases[] = {
      {system_error(ADDRESS_NOT_AVAILABLE), true},
      {asio::error::network_unreachable, true},
      {asio::error::host_unreachable, true},
      {asio::error::connection_refused, false},
      // As the relay's own batch calls report them: the standard library's category.
      {std::error_code(NETWORK_UNREACHABLE, std::system_category()), true},
      {std::error_code(ADDRESS_NOT_AVAILABLE, std::system_category()), true},
      {std::error_code(CONNECTION_REFUSED, std::system_category()), false},
      {std::error_code(NETWORK_UNREACHABLE, std::generic_category()), false},
      {asio::error::no_buffer_space, false},
      {asio::error::message_size, false},
      {asio::error::would_block, false},
      {std::error_code{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(source_address_gone(c.error), c.gone) << c.error.message();
}

TEST(LineLimiter, FirstLineThenOneLinePerPeriodCountingTheHeldBack) {
  LineLimiter limiter;
  const auto start = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(limiter.occur(start), 1U);
  EXPECT_FALSE(limiter.occur(start + 1s).has_value());
  EXPECT_FALSE(limiter.occur(start + 9s).has_value());
  EXPECT_EQ(limiter.occur(start + 10s), 3U);
  EXPECT_FALSE(limiter.occur(start + 19s).has_value());
  EXPECT_EQ(with_held_back("send to upstream", 1), "send to upstream");
  EXPECT_EQ(with_held_back("send to upstream", 3), "send to upstream (2 more in the last 10 s)");
}

// The PC's address changed under a playing console: its session carries on from a fresh
// socket at once, which the server sees as a new source; the console's session is the same.
TEST_F(SendFailureTest, SendThatLostItsSourceAddressReopensTheSessionsSocket) {
  for (const auto& error :
       {system_error(ADDRESS_NOT_AVAILABLE), std::error_code(asio::error::network_unreachable),
        std::error_code(asio::error::host_unreachable)}) {
    SCOPED_TRACE(error.message());
    log = LogCapture::install();
    InjectedFault fault;
    start({.upstream_send_fault = fault.hook()});
    const auto before = to_server("before");

    fault.arm(error, 1);
    const auto after = to_server("while the address changes");
    EXPECT_NE(after, before) << "a fresh socket has a port of its own";
    server.send_to("reply", after);
    const auto reply = console.receive();
    ASSERT_TRUE(reply.has_value()) << "the fresh socket carries the server's replies";
    EXPECT_EQ(reply->bytes, "reply");
    EXPECT_EQ(to_server("later"), after);

    EXPECT_EQ(router->counts().reopened, 1U);
    EXPECT_EQ(router->session_count(), 1U);
    EXPECT_EQ(lines_starting(info, "session " + to_string(console.endpoint()) + " -> "), 1U);
    EXPECT_EQ(lines_starting(info, "session closed "), 0U) << "the session lives on";
    EXPECT_EQ(lines_starting(warn, "forwarding "), 0U);

    // The old socket's task ends: a stop finishes with every return task done.
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(runtime.io, Router::stop(router),
                   [stopped](const std::exception_ptr&) { stopped->store(true); });
    EXPECT_TRUE(log->wait_for(info, "session closed " + to_string(console.endpoint())));
    const auto deadline = Clock::now() + PATIENCE;
    while (!stopped->load() && Clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(stopped->load());
    EXPECT_EQ(lines_starting(info, "session closed "), 1U);
    router.reset();
  }
}

// Any other failed send to the server keeps the session and its socket; its line carries
// the system's reason and repeats at most once per period, counting the ones held back.
TEST_F(SendFailureTest, OtherFailedSendsToTheServerKeepTheSessionWithOneLinePerPeriod) {
  InjectedFault fault;
  start({.upstream_send_fault = fault.hook()});
  const auto before = to_server("before");

  fault.arm(asio::error::connection_refused, 1000);
  for (int i = 0; i < 5; ++i)
    console.send_to("lost " + std::to_string(i), relay());
  const auto prefix =
      "forwarding 6B from " + to_string(console.endpoint()) +
      ": send to upstream: " + std::error_code(asio::error::connection_refused).message();
  EXPECT_TRUE(log->wait_for(warn, prefix));
  EXPECT_FALSE(server.receive(SILENCE).has_value());
  EXPECT_EQ(lines_starting(warn, "forwarding "), 1U) << "one line, the rest held back";

  advance(LineLimiter::PERIOD);
  console.send_to("lost 5", relay());
  EXPECT_TRUE(log->wait_for(warn, prefix + " (4 more in the last 10 s)"));

  fault.disarm();
  EXPECT_EQ(to_server("after"), before) << "the same session and socket";
  EXPECT_EQ(router->counts().reopened, 0U);
  EXPECT_EQ(router->session_count(), 1U);
}

// The console's side of the network is down for a while and the server keeps sending: the
// datagrams are dropped and counted, the session and its socket to the server stay.
TEST_F(SendFailureTest, FailedSendsToTheConsoleDropTheDatagramsAndTheSessionStays) {
  InjectedFault fault;
  start({.console_send_fault = fault.hook()});
  const auto upstream = to_server("join");

  fault.arm(asio::error::network_unreachable, 1000);
  for (int i = 0; i < 4; ++i)
    server.send_to("lost " + std::to_string(i), upstream);
  const auto line = "send to console " + to_string(console.endpoint()) + ": " +
                    std::error_code(asio::error::network_unreachable).message();
  EXPECT_TRUE(log->wait_for(warn, line));
  const auto deadline = Clock::now() + PATIENCE;
  while (router->counts().console_send_drops < 4 && Clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(router->counts().console_send_drops, 4U);
  EXPECT_EQ(lines_starting(warn, "send to console "), 1U);
  EXPECT_FALSE(console.receive(SILENCE).has_value());

  fault.disarm();
  server.send_to("back", upstream);
  const auto back = console.receive();
  ASSERT_TRUE(back.has_value()) << "the session outlived the outage";
  EXPECT_EQ(back->bytes, "back");
  EXPECT_EQ(to_server("still here"), upstream) << "the server sees the same source";
  EXPECT_EQ(lines_starting(info, "session closed "), 0U);
  EXPECT_EQ(router->session_count(), 1U);
}

} // namespace
} // namespace tesk::router::testing
