// Failures that only the operating system can cause: no file descriptors left, a socket
// that reports an error, a socket that can no longer send.
#include "relay_harness.hpp"
#include "tesk/net/address.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesk::router::testing {
namespace {

using net::to_string;

using spdlog::level::debug;
using spdlog::level::info;
using spdlog::level::warn;

// The descriptor of this process's socket bound to `local`, or -1.
int socket_bound_to(const udp::endpoint& local) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
    if (address.sin_family != AF_INET || ntohs(address.sin_port) != local.port()) continue;
    if (ntohl(address.sin_addr.s_addr) == local.address().to_v4().to_uint()) return fd;
  }
  return -1;
}

// Lowers the open-file limit so that no new descriptor can be made, until destroyed.
class NoFreeDescriptors {
public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
  rlimit saved_{};
};

class RelayFailureTest : public ::testing::Test {
protected:
  void start(const udp::endpoint& upstream, RelaySetup setup = {}) {
    router = start_relay(runtime, upstream, std::move(setup));
    ASSERT_NE(router, nullptr);
    listen_fd = socket_bound_to(router->local_endpoint());
    ASSERT_GE(listen_fd, 0);
  }
  [[nodiscard]] udp::endpoint relay() const { return router->local_endpoint(); }

  std::shared_ptr<LogCapture> log = LogCapture::install();
  Runtime runtime;
  UdpPeer server{EchoServer::loopback_v4()};
  UdpPeer console{EchoServer::loopback_v4()};
  std::shared_ptr<Router> router;
  int listen_fd = -1;
};

TEST_F(RelayFailureTest, UpstreamSocketThatCannotBeMadeDropsTheDatagramAndTheNextOneRetries) {
  start(server.endpoint());
  UdpPeer established(EchoServer::loopback_v4());
  established.send_to("before", relay());
  ASSERT_TRUE(server.receive().has_value());
  const auto expected =
      "forwarding 33B from " + to_string(console.endpoint()) + ": bind upstream socket";
  std::optional<Datagram> during;
  {
    // Only plain socket calls while no descriptor is free (the sanitizers need one for
    // their first check of a type). The relay handles datagrams in order, so "during"
    // reaches the server only after the console's datagram was dealt with.
    const NoFreeDescriptors limit;
    console.send_to(std::string(33, 'x'), relay());
    established.send_to("during", relay()); // a session that exists needs no descriptor
    during = server.receive();
  }
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->bytes, "during");
  const auto line = log->wait_for_prefix(warn, expected);
  ASSERT_TRUE(line.has_value());
  EXPECT_GT(line->size(), expected.size() + 2) << "the line carries the system's reason";
  EXPECT_EQ(router->session_count(), 1U);
  EXPECT_FALSE(server.receive(SILENCE).has_value());

  console.send_to("again", relay());
  const auto relayed = server.receive();
  ASSERT_TRUE(relayed.has_value());
  EXPECT_EQ(relayed->bytes, "again");
  EXPECT_EQ(router->session_count(), 2U);
}

TEST_F(RelayFailureTest,
       UpstreamThatCannotBeConnectedIsRetriedOnEveryDatagramWithOneLinePerPeriod) {
  // Linux refuses to connect a UDP socket to the broadcast address without SO_BROADCAST.
  const udp::endpoint broadcast(asio::ip::address_v4::broadcast(), 9);
  auto now = std::make_shared<std::atomic<Clock::time_point>>(Clock::now());
  // The period ends as the fourth datagram is looked up: the relay has handled the three before.
  auto lookups = std::make_shared<std::atomic<int>>(0);
  start(broadcast, {.test = {.now = [now] { return now->load(); },
                             .before_session_lookup =
                                 [now, lookups](const udp::endpoint&) {
                                   if (++*lookups == 4)
                                     now->store(now->load() + std::chrono::seconds(10));
                                 }}});
  const auto expected = "forwarding 33B from " + to_string(console.endpoint()) +
                        ": connecting upstream 255.255.255.255:9: " +
                        std::make_error_code(std::errc::permission_denied).message();

  console.send_to(std::string(33, 'x'), relay());
  ASSERT_TRUE(log->wait_for(warn, expected));
  console.send_to(std::string(33, 'y'), relay());
  console.send_to(std::string(33, 'z'), relay());
  console.send_to(std::string(33, 'w'), relay());
  EXPECT_TRUE(log->wait_for(warn, expected + " (2 more in the last 10 s)"))
      << "every datagram tried again, one line per period";
  EXPECT_EQ(log->count(warn, expected), 1U);
  EXPECT_EQ(router->session_count(), 0U);
}

TEST_F(RelayFailureTest, FailedReceiveOnTheListenSocketIsLoggedAndRelayingGoesOn) {
  start(server.endpoint());
  const int report_errors = 1;
  ASSERT_EQ(::setsockopt(listen_fd, IPPROTO_IP, IP_RECVERR, &report_errors, sizeof report_errors),
            0);

  udp::endpoint upstream_socket;
  {
    UdpPeer gone(EchoServer::loopback_v4());
    gone.send_to("hello", relay());
    const auto hello = server.receive();
    ASSERT_TRUE(hello.has_value());
    upstream_socket = hello->from;
  }
  // The reply goes to a closed port; the ICMP error surfaces on the listen socket.
  server.send_to("to nobody", upstream_socket);
  EXPECT_TRUE(log->wait_for_prefix(debug, "recv_from: ").has_value());

  console.send_to("still relaying", relay());
  const auto relayed = server.receive();
  ASSERT_TRUE(relayed.has_value());
  EXPECT_EQ(relayed->bytes, "still relaying");
}

// The listen socket can no longer send: every server datagram is dropped and counted with
// one line that says why, and the session stays (sessions end by the idle rules alone).
TEST_F(RelayFailureTest, FailedSendToTheConsoleDropsTheDatagramAndKeepsTheSession) {
  start(server.endpoint());
  const auto address = to_string(console.endpoint());
  console.send_to("hello", relay());
  const auto hello = server.receive();
  ASSERT_TRUE(hello.has_value());

  ASSERT_EQ(::shutdown(listen_fd, SHUT_WR) == 0 || errno == ENOTCONN, true);
  for (int i = 0; i < 3; ++i)
    server.send_to("reply", hello->from);

  const auto line =
      "send to console " + address + ": " + std::make_error_code(std::errc::broken_pipe).message();
  EXPECT_TRUE(log->wait_for(warn, line));
  const auto deadline = Clock::now() + PATIENCE;
  while (router->counts().console_send_drops < 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(router->counts().console_send_drops, 3U);
  EXPECT_EQ(log->count(warn, line), 1U) << "one line for the session, the rest held back";
  EXPECT_EQ(router->session_count(), 1U);
  EXPECT_FALSE(log->wait_for(info, "session closed " + address, SILENCE));

  console.send_to("still playing", relay());
  const auto still = server.receive();
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->from, hello->from) << "the same session, the same source for the server";
}

TEST(SessionLimits, DefaultTotalLeavesDescriptorsForTheRestOfTheProgram) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const struct {
    rlim_t files;
    std::size_t total;
  } cases[] = {{100, 50}, {256, 128}, {1000, 872}, {1152, 1024}, {100'000, 1024}};
  for (const auto& c : cases) {
    if (c.files > saved.rlim_max) continue; // cannot be raised that far here
    rlimit lowered = saved;
    lowered.rlim_cur = c.files;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(default_session_total(), c.total) << c.files << " files";
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

} // namespace
} // namespace tesk::router::testing
