/*
 * Answers pings on a loopback socket from a thread that the constructor starts. For each ping,
 * serve() notes the arrival time and builds a pong from the current status under mutex_, then
 * sends it if answering_ is set. The destructor sets stopping_ before it sends a datagram to its
 * own socket, so the blocked receive returns, sees the flag and lets the join finish.
 */
#include "fake_server.hpp"

#include "tesk/proto/offline.hpp"

namespace tesk::core::testing {

using asio::ip::udp;

std::vector<std::uint8_t> pong_bytes(const std::string& status) {
  std::vector<std::uint8_t> out;
  out.reserve(35 + status.size());
  out.push_back(0x1C);
  out.insert(out.end(), 16, 0x42); // echoed time and server GUID
  out.insert(out.end(), proto::OFFLINE_MAGIC.begin(), proto::OFFLINE_MAGIC.end());
  // The length goes high byte first: a status of 300 bytes writes 0x01, then 0x2C.
  out.push_back(static_cast<std::uint8_t>(status.size() >> 8U));
  out.push_back(static_cast<std::uint8_t>(status.size() & 0xFFU));
  out.insert(out.end(), status.begin(), status.end());
  return out;
}

std::string status_advertising(std::uint64_t port) {
  return "MCPE;Hosted;594;1.20.81;0;10;1234;Bedrock level;Survival;1;" + std::to_string(port) +
         ";" + std::to_string(port) + ";";
}

unsigned short free_port() {
  asio::io_context context;
  udp::socket socket(context, loopback());
  return socket.local_endpoint().port();
}

// thread_ is the last member, so serve() starts only once the socket, the flags and the mutex
// exist.
FakeServer::FakeServer(std::string status, bool answering)
    : socket_(context_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      endpoint_(socket_.local_endpoint()), answering_(answering), status_(std::move(status)),
      thread_([this] { serve(); }) {}

FakeServer::~FakeServer() {
  stopping_.store(true);
  // Wake the blocking receive with one datagram of our own.
  asio::error_code ec;
  udp::socket waker(context_, udp::v4());
  waker.send_to(asio::buffer("x", 1), endpoint_, 0, ec);
  thread_.join();
}

void FakeServer::set_status(std::string status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

std::vector<std::chrono::steady_clock::time_point> FakeServer::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

void FakeServer::serve() {
  std::vector<std::uint8_t> buffer(4096);
  while (!stopping_.load()) {
    udp::endpoint sender;
    asio::error_code ec;
    const auto n = socket_.receive_from(asio::buffer(buffer), sender, 0, ec);
    if (ec || stopping_.load()) return;
    // A datagram of another size is neither recorded nor answered.
    if (n != proto::UNCONNECTED_PING_SIZE) continue;
    std::vector<std::uint8_t> pong;
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(std::chrono::steady_clock::now());
      pong = pong_bytes(status_);
    }
    // A silent server has still recorded the ping; the send happens outside the lock.
    if (answering_.load()) socket_.send_to(asio::buffer(pong), sender, 0, ec);
  }
}

} // namespace tesk::core::testing
