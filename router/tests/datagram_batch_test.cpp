// Bursts sent with send_batch arrive as the same datagrams, whole and in order, whatever mix
// of sizes they have; and receive_batch reads them back with their senders.
#include "datagram_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/socket.h>
#endif

namespace tesk::router {
namespace {

using namespace std::chrono_literals;

struct Burst {
  std::string name;
  std::vector<std::size_t> sizes;
};

void PrintTo(const Burst& burst, std::ostream* out) {
  *out << burst.name;
}

// Every datagram gets contents of its own, so a datagram cut in the wrong place shows.
void fill(DatagramBatch& batch, const std::vector<std::size_t>& sizes) {
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    batch.sizes[i] = sizes[i];
    for (std::size_t j = 0; j < sizes[i]; ++j)
      batch.buffers[i][j] = static_cast<std::byte>((i * 31 + j) % 251);
  }
}

class DatagramBatchTest : public ::testing::TestWithParam<Burst> {
protected:
  void open(const asio::ip::address& loopback) {
    for (auto* socket : {&sender_, &receiver_}) {
      socket->open(loopback.is_v4() ? udp::v4() : udp::v6());
      socket->bind(udp::endpoint(loopback, 0));
      socket->non_blocking(true);
      // Room for the largest burst.
      socket->set_option(asio::socket_base::receive_buffer_size(1 << 20));
    }
  }

  // Reads until `count` datagrams have come or 2 s have passed, then checks they are the
  // first `count` datagrams of `sent`, and that nothing else follows.
  void expect_received(const DatagramBatch& sent, std::size_t count) {
    std::vector<std::vector<std::byte>> got;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    auto batch = std::make_unique<DatagramBatch>();
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      const std::size_t n = receive_batch(receiver_, *batch, error);
      if (error == asio::error::would_block)
        std::this_thread::sleep_for(1ms);
      else
        ASSERT_FALSE(error) << error.message();
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(batch->peers[i], sender_.local_endpoint());
        got.emplace_back(batch->buffers[i].begin(),
                         batch->buffers[i].begin() + static_cast<std::ptrdiff_t>(batch->sizes[i]));
      }
    }
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& slot = sent.buffers[i];
      const std::vector<std::byte> expected(
          slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(sent.sizes[i]));
      EXPECT_EQ(got[i], expected) << "datagram " << i;
    }
    std::this_thread::sleep_for(20ms);
    std::error_code error;
    EXPECT_EQ(receive_batch(receiver_, *batch, error), 0U) << "more datagrams than were sent";
    EXPECT_EQ(error, asio::error::would_block);
  }

  void send_and_check(bool connected,
                      const asio::ip::address& loopback = asio::ip::address_v4::loopback()) {
    if (!sender_.is_open()) open(loopback);
    const auto& sizes = GetParam().sizes;
    auto batch = std::make_unique<DatagramBatch>();
    fill(*batch, sizes);
    const auto to = receiver_.local_endpoint();
    if (connected) sender_.connect(to);
    std::error_code error;
    EXPECT_EQ(send_batch(sender_, *batch, 0, sizes.size(), connected ? nullptr : &to, error),
              sizes.size());
    EXPECT_FALSE(error) << error.message();
    expect_received(*batch, sizes.size());
  }

  asio::io_context context_;
  udp::socket sender_{context_};
  udp::socket receiver_{context_};
};

TEST_P(DatagramBatchTest, ToAnAddress) {
  send_and_check(false);
}

TEST_P(DatagramBatchTest, OnAConnectedSocket) {
  send_and_check(true);
}

TEST_P(DatagramBatchTest, OverIpv6) {
  send_and_check(false, asio::ip::address_v6::loopback());
}

#ifdef __linux__
// A socket without UDP checksums cannot send segmented bursts: the datagrams go one by one.
TEST_P(DatagramBatchTest, WhenTheKernelRefusesSegmentation) {
  open(asio::ip::address_v4::loopback());
  const int on = 1;
  ASSERT_EQ(::setsockopt(sender_.native_handle(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
  send_and_check(false);
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Bursts, DatagramBatchTest,
    ::testing::Values(Burst{"one", {256}}, Burst{"equal_sizes", std::vector<std::size_t>(8, 256)},
                      Burst{"shorter_last", {256, 256, 256, 100}},
                      Burst{"shorter_then_longer", {256, 256, 100, 256, 256}},
                      Burst{"longer_after_first", {100, 256, 256}},
                      Burst{"empty_inside", {256, 0, 256, 256, 0}},
                      Burst{"empty_last", {256, 256, 0}}, Burst{"only_empty", {0, 0, 0}},
                      Burst{"full_batch_of_largest",
                            std::vector<std::size_t>(BATCH_CAPACITY, DATAGRAM_BUFFER)},
                      Burst{"mixed", {1, 1, 2, 2, 2, 1, 0, 0, DATAGRAM_BUFFER, 7, 7}}),
    [](const auto& burst) { return burst.param.name; });

TEST(DatagramBatch, SendsOnlyTheSlotsAsked) {
  asio::io_context context;
  udp::socket sender(context, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  udp::socket receiver(context, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  sender.non_blocking(true);
  auto batch = std::make_unique<DatagramBatch>();
  fill(*batch, {10, 20, 20, 20, 30, 40});
  const auto to = receiver.local_endpoint();
  std::error_code error;
  ASSERT_EQ(send_batch(sender, *batch, 1, 4, &to, error), 3U);
  std::vector<std::size_t> sizes;
  std::array<std::byte, DATAGRAM_BUFFER> buffer{};
  for (int i = 0; i < 3; ++i)
    sizes.push_back(receiver.receive(asio::buffer(buffer)));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 20}));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(receiver.available(), 0U);
}

// A batch keeps what it needs for reading between bursts: one that read IPv4 senders reads an
// IPv6 sender whole afterwards, and an IPv4 one again, as a pooled batch does when the server
// moves from one family to the other.
TEST(DatagramBatch, ReadsEachSenderWholeWhateverTheBatchReadBefore) {
  asio::io_context context;
  auto batch = std::make_unique<DatagramBatch>();
  const std::vector<asio::ip::address> loopbacks{
      asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback(),
      asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback()};
  for (const auto& loopback : loopbacks) {
    udp::socket sender(context, udp::endpoint(loopback, 0));
    udp::socket receiver(context, udp::endpoint(loopback, 0));
    receiver.non_blocking(true);
    const std::array<std::byte, 3> payload{std::byte{1}, std::byte{2}, std::byte{3}};
    sender.send_to(asio::buffer(payload), receiver.local_endpoint());
    std::error_code error = asio::error::would_block;
    std::size_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (error == asio::error::would_block && std::chrono::steady_clock::now() < deadline) {
      count = receive_batch(receiver, *batch, error);
      if (error == asio::error::would_block) std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(batch->peers[0], sender.local_endpoint()) << loopback.to_string();
    EXPECT_EQ(batch->sizes[0], payload.size());
  }
}

} // namespace
} // namespace tesk::router
