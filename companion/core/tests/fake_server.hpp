// A game server stand-in on loopback: counts the pings it receives and, when told to,
// answers each with an unconnected pong carrying `status`.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core::testing {

std::vector<std::uint8_t> pong_bytes(const std::string& status);

// A status string that advertises `port` as the server's IPv4 and IPv6 game port.
std::string status_advertising(std::uint64_t port);

inline asio::ip::udp::endpoint loopback(unsigned short port = 0) {
  return {asio::ip::make_address("127.0.0.1"), port};
}

// A loopback port that was free a moment ago.
unsigned short free_port();

class FakeServer {
public:
  explicit FakeServer(std::string status, bool answering = true);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  [[nodiscard]] asio::ip::udp::endpoint endpoint() const { return endpoint_; }
  void set_answering(bool answering) { answering_ = answering; }
  // The status of every pong from now on.
  void set_status(std::string status);
  // When each datagram arrived, in order.
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> arrivals() const;

private:
  void serve();

  asio::io_context context_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint endpoint_;
  std::atomic<bool> answering_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_; // guards status_ and arrivals_
  std::string status_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::thread thread_;
};

// Polls `condition` every 10 ms until it holds or `limit` passes.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

} // namespace tesk::core::testing
