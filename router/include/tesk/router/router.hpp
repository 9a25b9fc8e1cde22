// The UDP relay: every datagram from a console on the listen socket goes, unchanged,
// to the server through an upstream socket of the console's own session; the server's
// answers come back the same way (the session's return task).
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/router/relay_types.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

namespace tesk::router {

// Datagrams a relay has carried since it started.
struct RelayCounts {
  std::uint64_t forwarded = 0; // from consoles to the server
  std::uint64_t returned = 0;  // from the server back to consoles
  // Server datagrams dropped because the send to the console failed.
  std::uint64_t console_send_drops = 0;
  // Times a session's socket to the server was re-opened because its source address was gone.
  std::uint64_t reopened = 0;
};

// Why Router::bind made no relay.
struct BindFailure {
  enum class Reason {
    points_back, // the server is this relay's own listen socket (forwarding_loop.hpp)
    socket,      // the operating system refused the listen socket
  };
  Reason reason;
  // points_back: forwarding_loop_text(upstream); socket: "binding router socket on {}" over
  // the system's error.
  Error error;
};

class Router {
public:
  using Bound = std::expected<std::shared_ptr<Router>, BindFailure>;

  // Binds the console-facing socket on `listen`; the relay keeps at most `limits` sessions
  // and refuses new senders beyond them (one warning line per ten seconds at most). This
  // machine's interfaces are read once, for the loop check and for the sender filter.
  static Bound bind(const asio::any_io_executor& executor, const udp::endpoint& listen,
                    const udp::endpoint& upstream, RelaySetup setup = {},
                    SessionLimits limits = {});

  // The relay loop, with the idle reaper beside it; returns only after stop().
  static asio::awaitable<void> run(std::shared_ptr<Router> router);

  // Ends the relay for good: the loop opens no session any more, and the loop and every
  // return task end at their next wake-up (each one logs "session closed {}"). Returns
  // once all of them have ended, with the listen socket closed and its port free again.
  // A relay that is never stopped runs as long as the runtime.
  static asio::awaitable<void> stop(std::shared_ptr<Router> router);

  // Relays to `upstream` from now on, when the server has moved there: new sessions connect to
  // it, and every session open now ends (its return task ends at its next wake-up and logs
  // "session closed {}"), so that its console's next datagram opens one to the new address.
  // Safe from any thread. Refused, with the old address kept, when `upstream` points back at
  // this relay (forwarding_loop.hpp); the error is for the caller to report.
  Result<void> set_upstream(const udp::endpoint& upstream);

  // Number of sessions in the table.
  std::size_t session_count();

  // True once stop() has been called.
  [[nodiscard]] bool stopping() const;

  // One pass of the idle reaper, run on every tick of the reap period: removes sessions
  // idle for at least the idle timeout and ends the return tasks of sessions reaped
  // earlier that have relayed nothing for a further idle timeout. Also refreshes the
  // list of this PC's networks that the sender filter accepts.
  void reap();

  // Datagrams carried each way; safe to read from any thread.
  [[nodiscard]] RelayCounts counts() const;

  // Datagrams dropped because their sender is not on the local network.
  [[nodiscard]] std::uint64_t foreign_drops() const;

  [[nodiscard]] udp::endpoint local_endpoint() const;

  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

private:
  struct Impl;
  explicit Router(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

} // namespace tesk::router
