// Relaying a datagram of an established session allocates nothing, in either direction.
// Every heap allocation of the process is counted: operator new, Asio's aligned blocks, all.
#include "counting_allocator.hpp"
#include "tesk/router/router.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace tesk::router {
namespace {

// A plain blocking UDP socket on 127.0.0.1 that allocates nothing per datagram.
class RawSocket {
public:
  RawSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    // The zeroed port asks the system for a free one; endpoint() reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The receive timeout turns a lost datagram into a failed read instead of a hang, and lets the
    // echo thread look at stop_ regularly.
    timeval patience{2, 0}; // s, us
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~RawSocket() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  [[nodiscard]] udp::endpoint endpoint() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return {asio::ip::address_v4(ntohl(address.sin_addr.s_addr)), ntohs(address.sin_port)};
  }
  [[nodiscard]] int fd() const { return fd_; }

private:
  int fd_;
};

// For IPv4 endpoints only: to_v4 throws on an IPv6 address.
sockaddr_in to_sockaddr(const udp::endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address().to_v4().to_uint());
  address.sin_port = htons(endpoint.port());
  return address;
}

class AllocationTest : public ::testing::Test {
protected:
  AllocationTest() : work_(asio::make_work_guard(io_)) {
    echo_thread_ = std::thread([this] {
      // The echo thread runs while allocations are counted, so it reuses one stack buffer for
      // every datagram.
      std::array<char, DATAGRAM_BUFFER> buffer{};
      while (!stop_) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto n = ::recvfrom(server_.fd(), buffer.data(), buffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) continue;
        ::sendto(server_.fd(), buffer.data(), static_cast<std::size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&from), size);
      }
    });
    // The relay also listens on a port chosen by the system, read back below. The one-hour reap
    // period keeps the reaper from waking during the counted stretch.
    auto router =
        Router::bind(io_.get_executor(), {asio::ip::address_v4::loopback(), 0}, server_.endpoint(),
                     {.periods = {.reap_period = std::chrono::hours(1)}});
    // A fatal assertion can't be used in a constructor, so a failed bind is only recorded here and
    // the test itself checks router_ before using it.
    EXPECT_TRUE(router.has_value());
    if (router) {
      router_ = *router;
      relay_ = to_sockaddr(router_->local_endpoint());
      asio::co_spawn(io_, Router::run(router_), asio::detached);
    }
    for (auto& thread : workers_)
      thread = std::thread([this] { io_.run(); });
  }

  // The echo thread may sit in recvfrom, so its join can take up to the 2 s timeout. Dropping the
  // work guard would not end run() while the relay still waits on its sockets; stop() does. All
  // threads must be joined before the members they use are destroyed.
  ~AllocationTest() override {
    stop_ = true;
    echo_thread_.join();
    work_.reset();
    io_.stop();
    for (auto& thread : workers_)
      thread.join();
  }

  // Sends `burst` datagrams, then reads as many replies; returns how many came back.
  std::size_t exchange(std::size_t burst) {
    std::array<char, 256> payload{}; // bytes, as a game datagram
    std::array<char, DATAGRAM_BUFFER> reply{};
    for (std::size_t i = 0; i < burst; ++i) {
      ::sendto(console_.fd(), payload.data(), payload.size(), 0,
               reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
    }
    std::size_t received = 0;
    // Each missing reply costs one full timeout, so a wholly lost burst of 16 takes about 32 s
    // before 0 is returned.
    for (std::size_t i = 0; i < burst; ++i) {
      if (::recv(console_.fd(), reply.data(), reply.size(), 0) >= 0) ++received;
    }
    return received;
  }

  // Declared first and so destroyed last, after the router whose sockets depend on it.
  asio::io_context io_{2};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  RawSocket server_;
  RawSocket console_;
  std::atomic<bool> stop_{false};
  std::thread echo_thread_;
  std::shared_ptr<Router> router_;
  sockaddr_in relay_{};
  std::array<std::thread, 2> workers_;
};

TEST_F(AllocationTest, EstablishedSessionRelaysWithoutAllocating) {
  ASSERT_NE(router_, nullptr);
  // The first datagram opens the session (a socket, a task, an entry); warm-up fills
  // the runtime's per-thread caches.
  testing::start_counting_allocations();
  std::size_t warm = exchange(1);
  testing::stop_counting_allocations();
  // Shows that the counter works; otherwise the zero expected at the end would prove nothing.
  EXPECT_GT(testing::allocations_counted(), 0U)
      << "opening a session allocates, so the count must see it";
  // Starts at 1 because the session's first exchange already counts: 1 + 1,999 = 2,000.
  for (int i = 1; i < 2'000; ++i)
    warm += exchange(1);
  // A loss during warm-up ends the test before anything is measured.
  ASSERT_EQ(warm, 2'000U);

  constexpr std::size_t SINGLE = 5'000; // round trips with one datagram in flight
  constexpr std::size_t BURSTS = 500;   // bursts of 16 datagrams
  std::size_t returned = 0;
  testing::start_counting_allocations();
  for (std::size_t i = 0; i < SINGLE; ++i)
    returned += exchange(1);
  // Bursts let several datagrams queue at the relay at once, which single round trips never do.
  for (std::size_t i = 0; i < BURSTS; ++i)
    returned += exchange(16);
  // Counting stops before the checks, whose own allocations would otherwise be included.
  testing::stop_counting_allocations();

  // 5,000 + 500 * 16 = 13,000 replies, each relayed once per direction, so the message below
  // reports 26,000 datagrams.
  EXPECT_EQ(returned, SINGLE + BURSTS * 16);
  EXPECT_EQ(testing::allocations_counted(), 0U) << "over " << 2 * returned << " relayed datagrams";
  // console_ keeps one source port throughout, so every exchange belongs to the same session.
  EXPECT_EQ(router_->session_count(), 1U);
}

} // namespace
} // namespace tesk::router
