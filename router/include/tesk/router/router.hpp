// The UDP relay: every datagram from a console on the listen socket goes, unchanged,
// to the server through an upstream socket of the console's own session; the server's
// answers come back the same way (the session's return task).
#pragma once

#include "tesk/base/error.hpp"

#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace tesk::router {

using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t DATAGRAM_BUFFER = 2048; // bytes, per loop and per return task

// The relay's clock periods. The program always uses the defaults; tests shorten them.
struct Timing {
  Clock::duration idle_timeout = std::chrono::seconds(60); // a session idle this long is reaped
  Clock::duration reap_period = std::chrono::seconds(10);  // first reap pass at once
};

class Router : public std::enable_shared_from_this<Router> {
public:
  // Binds the console-facing socket on `listen`. Error context:
  // "binding router socket on {}".
  static Result<std::shared_ptr<Router>> bind(const asio::any_io_executor& executor,
                                              const udp::endpoint& listen,
                                              const udp::endpoint& upstream, Timing timing = {});

  // The relay loop; never returns while the runtime runs.
  static asio::awaitable<void> run(std::shared_ptr<Router> router);

  // Number of sessions in the table.
  std::size_t session_count();

  [[nodiscard]] udp::endpoint local_endpoint() const;
  [[nodiscard]] const udp::endpoint& upstream() const;

  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  struct Impl;

private:
  explicit Router(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace tesk::router
