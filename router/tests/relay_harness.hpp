// What the relay tests run on: a worker pool like the service's, plain UDP peers on
// loopback (consoles and servers), an echo server and a log capture.
#pragma once

#include "tesk/router/router.hpp"
#include "tesk/test_log/captured_lines.hpp"
#include "tesk/test_udp/udp_peer.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <spdlog/common.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesk::router::testing {

using namespace std::chrono_literals;

inline constexpr auto PATIENCE = 3s;   // longest wait for something that must happen
inline constexpr auto SILENCE = 150ms; // how long "nothing arrives" is watched

// An io_context run by two threads, as in the service.
struct Runtime {
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context io{2};

private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

struct LogRecord {
  spdlog::level::level_enum level;
  std::string text;
};

// Catches every line of the log facility, with its level; installed before the Router.
class LogCapture {
public:
  // Installs a fresh capture for every target at debug level and returns it.
  static std::shared_ptr<LogCapture> install();

  bool wait_for(spdlog::level::level_enum level, const std::string& text,
                std::chrono::milliseconds patience = PATIENCE);
  // Waits until `text` has been logged at `level` at least `times` times.
  bool wait_for_count(spdlog::level::level_enum level, const std::string& text, std::size_t times);
  // The first line at `level` that starts with `prefix`, waiting for it.
  std::optional<std::string> wait_for_prefix(spdlog::level::level_enum level,
                                             const std::string& prefix);
  std::size_t count(spdlog::level::level_enum level, const std::string& text);
  std::vector<LogRecord> records();

private:
  bool wait_until(std::chrono::milliseconds patience, const auto& done) {
    return sink_->wait_until(done, patience);
  }

  std::shared_ptr<test_log::CapturedLines> sink_ = std::make_shared<test_log::CapturedLines>();
};

using test_udp::Datagram;

// The tests' UDP peer, with this harness's patience as the default.
class UdpPeer : public test_udp::UdpPeer {
public:
  using test_udp::UdpPeer::UdpPeer;
  std::optional<Datagram> receive(std::chrono::milliseconds patience = PATIENCE) {
    return test_udp::UdpPeer::receive(patience);
  }
};

// Sends every datagram back to its sender and remembers the senders.
class EchoServer {
public:
  explicit EchoServer(const udp::endpoint& bind_to = loopback_v4());
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  [[nodiscard]] udp::endpoint endpoint() const { return endpoint_; }
  std::vector<udp::endpoint> senders();

  static udp::endpoint loopback_v4() { return {asio::ip::make_address("127.0.0.1"), 0}; }
  static udp::endpoint loopback_v6() { return {asio::ip::make_address("::1"), 0}; }

private:
  UdpPeer peer_;
  udp::endpoint endpoint_;
  std::atomic<bool> stop_{false};
  std::mutex senders_mutex_;
  std::vector<udp::endpoint> senders_;
  std::thread thread_;
};

// A port on which nothing listens (bound once, then released).
udp::endpoint unused_endpoint(const udp::endpoint& on = EchoServer::loopback_v4());

// A relay on 127.0.0.1 with its loop running, over the given runtime.
std::shared_ptr<Router> start_relay(Runtime& runtime, const udp::endpoint& upstream,
                                    RelaySetup setup = {});

} // namespace tesk::router::testing
