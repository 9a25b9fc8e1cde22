/*
 * Implements the harness that relay tests run on: threads that drive an io_context, a log capture
 * to wait on, an echo server and a way to start a Router. start_relay binds the Router and spawns
 * its loop on the Runtime, whose threads carry it from then on. The echo server runs on a thread
 * of its own, outside that context. Waiting for log lines goes through the capture's sink with a
 * time limit, so a missing line ends in a failed result and not in a hang.
 */
#include "relay_harness.hpp"

#include "tesk/base/log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace tesk::router::testing {

// The work guard is made before the threads start; without it run() would return at once on a
// context that has nothing to do yet.
Runtime::Runtime() : work_(asio::make_work_guard(io)) {
  for (int i = 0; i < 2; ++i)
    threads_.emplace_back([this] { io.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  // Dropping the guard is not enough while a relay's loop is still pending; stop() makes run()
  // return regardless, so the joins below can finish.
  io.stop();
  for (auto& thread : threads_)
    thread.join();
}

std::shared_ptr<LogCapture> LogCapture::install() {
  auto capture = std::make_shared<LogCapture>();
  tesk::log::Options options;
  options.filter.fallback = spdlog::level::debug;
  options.colour = false;
  options.sink = capture->sink_;
  tesk::log::install(std::move(options));
  return capture;
}

namespace {

// Matches the whole message. The predicate refers to `text` without copying it, so it must not
// outlive the caller's string.
auto is(spdlog::level::level_enum level, const std::string& text) {
  return [level, &text](const test_log::CapturedLine& line) {
    return line.level == level && line.message == text;
  };
}

} // namespace

bool LogCapture::wait_for(spdlog::level::level_enum level, const std::string& text,
                          std::chrono::milliseconds patience) {
  return wait_until(patience, [&](const std::vector<test_log::CapturedLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), is(level, text));
  });
}

bool LogCapture::wait_for_count(spdlog::level::level_enum level, const std::string& text,
                                std::size_t times) {
  // More than `times` lines also satisfy the wait; a test that needs an exact number must check
  // count() afterwards.
  return wait_until(PATIENCE, [&](const std::vector<test_log::CapturedLine>& lines) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is(level, text))) >=
           times;
  });
}

std::optional<std::string> LogCapture::wait_for_prefix(spdlog::level::level_enum level,
                                                       const std::string& prefix) {
  std::optional<std::string> found;
  wait_until(PATIENCE, [&](const std::vector<test_log::CapturedLine>& lines) {
    for (const auto& line : lines) {
      if (line.level == level && line.message.starts_with(prefix)) found = line.message;
    }
    return found.has_value();
  });
  // Empty if the patience ran out, which is why the result of wait_until is not looked at.
  return found;
}

std::size_t LogCapture::count(spdlog::level::level_enum level, const std::string& text) {
  const auto lines = sink_->records();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is(level, text)));
}

std::vector<LogRecord> LogCapture::records() {
  std::vector<LogRecord> records;
  for (auto& line : sink_->records())
    records.push_back({line.level, std::move(line.message)});
  return records;
}

EchoServer::EchoServer(const udp::endpoint& bind_to) : peer_(bind_to), endpoint_(peer_.endpoint()) {
  thread_ = std::thread([this] {
    while (!stop_) {
      // The short wait lets the loop look at stop_ about every 20 ms, which bounds how long the
      // destructor's join takes on a quiet socket.
      auto datagram = peer_.receive(20ms);
      if (!datagram) continue;
      {
        const std::lock_guard lock(senders_mutex_);
        // Recorded before the echo goes out, so a peer that has its echo is already in senders().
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

// Port 0 in `on` lets the system choose; the socket closes on return and frees the port.
udp::endpoint unused_endpoint(const udp::endpoint& on) {
  asio::io_context io;
  udp::socket socket(io, on);
  return socket.local_endpoint();
}

// A failed bind marks the test as failed but does not end it, so callers must check for nullptr.
// `runtime` must outlive the relay's loop, which runs on its context.
std::shared_ptr<Router> start_relay(Runtime& runtime, const udp::endpoint& upstream,
                                    RelaySetup setup) {
  auto router = Router::bind(runtime.io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0},
                             upstream, std::move(setup));
  if (!router) {
    ADD_FAILURE() << "bind failed: " << router.error().error.text();
    return nullptr;
  }
  asio::co_spawn(runtime.io, Router::run(*router), asio::detached);
  return *router;
}

} // namespace tesk::router::testing
