// Traffic at a real game's pace for the relay benchmark: a server that answers each datagram
// after a delay, as a near internet server does, and consoles that each send about 100
// datagrams a second to it.
#pragma once

#include "bench_support.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace tesk::bench {

inline constexpr std::chrono::milliseconds SERVER_DELAY{20};  // a near internet server's answer
inline constexpr std::chrono::milliseconds GAME_INTERVAL{10}; // per console: 100 datagrams/s

// Sends every datagram back to its sender `delay` after it came.
class DelayedEcho {
public:
  explicit DelayedEcho(std::chrono::nanoseconds delay) : delay_ns_(delay.count()) {}
  ~DelayedEcho();
  DelayedEcho(const DelayedEcho&) = delete;
  DelayedEcho& operator=(const DelayedEcho&) = delete;

  void start();
  [[nodiscard]] std::uint16_t port() const { return socket_.port(); }

private:
  void serve();

  std::int64_t delay_ns_;
  Socket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the consoles of one path sent and got back, over all their runs.
struct PacedTraffic {
  std::size_t sent = 0;
  std::size_t received = 0;
  double seconds = 0;
  std::vector<std::uint64_t> round_trips_ns{};
};

// `count` consoles, each a socket of its own, sending `payload`-byte datagrams to a path.
// Each console sends one datagram every GAME_INTERVAL on average; the intervals vary by up
// to a fifth either way, as a game's do, so that the server's answers do not arrive in
// step with the consoles' next datagrams. The consoles start spread over one interval.
class PacedConsoles {
public:
  PacedConsoles(std::uint16_t target_port, std::size_t count, std::size_t payload);

  // Every console has had one datagram answered (its session in the relay is open).
  bool ready();
  // Sends for `length`, then waits for the replies still on their way; adds to `into`.
  void run(std::chrono::milliseconds length, PacedTraffic& into);

private:
  void send(std::size_t console);
  void receive_all(std::size_t console, PacedTraffic& into);

  sockaddr_in target_;
  std::size_t payload_;
  std::vector<Socket> consoles_;
  std::minstd_rand random_{19132}; // the same intervals on every path
};

} // namespace tesk::bench
