#include "relay_harness.hpp"

#include "tesk/base/log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace tesk::router::testing {

Runtime::Runtime() : work_(asio::make_work_guard(io)) {
  for (int i = 0; i < 2; ++i)
    threads_.emplace_back([this] { io.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io.stop();
  for (auto& thread : threads_)
    thread.join();
}

std::shared_ptr<LogCapture> LogCapture::install() {
  auto capture = std::make_shared<LogCapture>();
  tesk::log::Options options;
  options.filter.fallback = spdlog::level::debug;
  options.colour = false;
  options.sink = capture;
  tesk::log::install(std::move(options));
  return capture;
}

void LogCapture::sink_it_(const spdlog::details::log_msg& message) {
  {
    const std::lock_guard lock(records_mutex_);
    records_.push_back(
        {message.level, std::string(message.payload.data(), message.payload.size())});
  }
  changed_.notify_all();
}

bool LogCapture::wait_for(spdlog::level::level_enum level, const std::string& text,
                          std::chrono::milliseconds patience) {
  std::unique_lock lock(records_mutex_);
  return changed_.wait_for(lock, patience, [&] {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const LogRecord& r) { return r.level == level && r.text == text; });
  });
}

bool LogCapture::wait_for_count(spdlog::level::level_enum level, const std::string& text,
                                std::size_t times) {
  std::unique_lock lock(records_mutex_);
  return changed_.wait_for(lock, PATIENCE, [&] {
    const auto seen = std::count_if(records_.begin(), records_.end(), [&](const LogRecord& r) {
      return r.level == level && r.text == text;
    });
    return static_cast<std::size_t>(seen) >= times;
  });
}

std::optional<std::string> LogCapture::wait_for_prefix(spdlog::level::level_enum level,
                                                       const std::string& prefix) {
  std::unique_lock lock(records_mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, PATIENCE, [&] {
    for (const auto& r : records_) {
      if (r.level == level && r.text.starts_with(prefix)) found = r.text;
    }
    return found.has_value();
  });
  return found;
}

std::size_t LogCapture::count(spdlog::level::level_enum level, const std::string& text) {
  const std::lock_guard lock(records_mutex_);
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(),
                    [&](const LogRecord& r) { return r.level == level && r.text == text; }));
}

std::vector<LogRecord> LogCapture::records() {
  const std::lock_guard lock(records_mutex_);
  return records_;
}

UdpPeer::UdpPeer(const udp::endpoint& bind_to) : socket_(io_, bind_to) {}

udp::endpoint UdpPeer::endpoint() const {
  return socket_.local_endpoint();
}

void UdpPeer::send_to(const std::string& bytes, const udp::endpoint& to) {
  socket_.send_to(asio::buffer(bytes), to);
}

std::optional<Datagram> UdpPeer::receive(std::chrono::milliseconds patience) {
  std::array<char, 4096> buffer{}; // larger than the relay's, so truncation would show
  Datagram datagram;
  std::error_code error = asio::error::would_block;
  std::size_t size = 0;
  socket_.async_receive_from(asio::buffer(buffer), datagram.from,
                             [&](std::error_code e, std::size_t n) {
                               error = e;
                               size = n;
                             });
  io_.restart();
  io_.run_for(patience);
  if (error == asio::error::would_block) {
    socket_.cancel();
    io_.restart();
    io_.run();
  }
  if (error) return std::nullopt;
  datagram.bytes.assign(buffer.data(), size);
  return datagram;
}

EchoServer::EchoServer(const udp::endpoint& bind_to) : peer_(bind_to), endpoint_(peer_.endpoint()) {
  thread_ = std::thread([this] {
    while (!stop_) {
      auto datagram = peer_.receive(20ms);
      if (!datagram) continue;
      {
        const std::lock_guard lock(senders_mutex_);
        senders_.push_back(datagram->from);
      }
      peer_.send_to(datagram->bytes, datagram->from);
    }
  });
}

EchoServer::~EchoServer() {
  stop_ = true;
  thread_.join();
}

std::vector<udp::endpoint> EchoServer::senders() {
  const std::lock_guard lock(senders_mutex_);
  return senders_;
}

udp::endpoint unused_endpoint(const udp::endpoint& on) {
  asio::io_context io;
  udp::socket socket(io, on);
  return socket.local_endpoint();
}

std::shared_ptr<Router> start_relay(Runtime& runtime, const udp::endpoint& upstream,
                                    Timing timing) {
  auto router = Router::bind(runtime.io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0},
                             upstream, std::move(timing));
  if (!router) {
    ADD_FAILURE() << "bind failed: " << router.error().error.text();
    return nullptr;
  }
  asio::co_spawn(runtime.io, Router::run(*router), asio::detached);
  return *router;
}

} // namespace tesk::router::testing
