/*
 * Calls a function on a thread of its own each time SIGINT or SIGTERM arrives. The first wait is
 * queued before the thread starts, since run() returns at once when nothing is pending.
 * Destruction stops the loop, then joins the thread.
 */
#include "tesk/platform/stop_signals.hpp"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <system_error>
#include <thread>

namespace tesk::platform {

struct StopSignals::Watcher {
  explicit Watcher(std::function<void()> on_stop)
      : on_stop_(std::move(on_stop)), signals_(io_, SIGINT, SIGTERM) {
    wait();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Watcher() {
    io_.stop();
    thread_.join();
  }

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

private:
  void wait() {
    signals_.async_wait([this](const std::error_code& error, int /*signal*/) {
      if (error) return; // the watcher is going away
      on_stop_();
      // A wait ends with one signal; queuing the next keeps run() going and lets a second Ctrl+C
      // call on_stop_ again.
      wait();
    });
  }

  std::function<void()> on_stop_;
  // Declared before signals_, which is built on it and has to be destroyed first.
  asio::io_context io_;
  asio::signal_set signals_;
  std::thread thread_;
};

StopSignals::StopSignals(std::function<void()> on_stop)
    : watcher_(std::make_unique<Watcher>(std::move(on_stop))) {}

StopSignals::~StopSignals() = default;

} // namespace tesk::platform
