// The relay benchmark's two ends: an echo server that sends every datagram back to its sender,
// and a client that measures round trips through a path to it (straight, or through a relay).
#pragma once

#include "bench_support.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace tesk::bench {

inline constexpr std::size_t PAYLOAD = 256;     // bytes per datagram
inline constexpr std::size_t WINDOW = 64;       // datagrams in flight in the throughput run
inline constexpr int RECEIVE_PATIENCE_MS = 200; // ms; a reply later than this counts as lost
inline constexpr std::size_t BATCH = 64;        // datagrams per recvmmsg/sendmmsg in the echo

// Every datagram back to its sender, in batches, on a thread of its own.
class EchoServer {
public:
  EchoServer() = default;
  void start() {
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return socket_.port(); }
  [[nodiscard]] int fd() const { return socket_.fd(); }

private:
  void serve() {
    std::vector<std::array<char, 2048>> buffers(BATCH);
    std::vector<sockaddr_in> peers(BATCH);
    std::vector<iovec> vectors(BATCH);
    std::vector<mmsghdr> messages(BATCH);
    set_receive_timeout(socket_.fd(), 50); // to notice stop_
    while (!stop_) {
      for (std::size_t i = 0; i < BATCH; ++i) {
        vectors[i] = {buffers[i].data(), buffers[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &peers[i];
        messages[i].msg_hdr.msg_namelen = sizeof peers[i];
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      // Waits for the first datagram, then takes what else is queued.
      const int got = ::recvmmsg(socket_.fd(), messages.data(), BATCH, MSG_WAITFORONE, nullptr);
      if (got <= 0) continue;
      for (int i = 0; i < got; ++i)
        vectors[static_cast<std::size_t>(i)].iov_len =
            messages[static_cast<std::size_t>(i)].msg_len;
      int sent = 0;
      while (sent < got) {
        const int n =
            ::sendmmsg(socket_.fd(), messages.data() + sent, static_cast<unsigned>(got - sent), 0);
        if (n <= 0) break;
        sent += n;
      }
    }
  }

  Socket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Latency {
  std::uint64_t p50_ns = 0;
  std::uint64_t p99_ns = 0;
  std::uint64_t p999_ns = 0;
  std::size_t lost = 0;
};

struct Throughput {
  std::size_t sent = 0;
  std::size_t received = 0;
  double seconds = 0;
  [[nodiscard]] std::size_t lost() const { return sent - received; }
  [[nodiscard]] double round_trips_per_s() const {
    return seconds > 0 ? static_cast<double>(received) / seconds : 0.0;
  }
};

class Client {
public:
  explicit Client(std::uint16_t target_port) : target_(loopback(target_port)) {}

  void send(std::uint64_t sequence) {
    std::array<char, PAYLOAD> payload{};
    std::memcpy(payload.data(), &sequence, sizeof sequence);
    ::sendto(socket_.fd(), payload.data(), payload.size(), 0,
             reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
  }

  // The sequence number of the next reply, or nothing after the patience. One blocking
  // call, so that the client itself adds as little as it can to every path's figures.
  std::optional<std::uint64_t> receive(int patience_ms = RECEIVE_PATIENCE_MS) {
    if (patience_ms != patience_ms_) {
      set_receive_timeout(socket_.fd(), patience_ms);
      patience_ms_ = patience_ms;
    }
    std::array<char, 2048> reply{};
    const ssize_t n = ::recv(socket_.fd(), reply.data(), reply.size(), 0);
    if (n < static_cast<ssize_t>(sizeof(std::uint64_t))) return std::nullopt;
    std::uint64_t sequence = 0;
    std::memcpy(&sequence, reply.data(), sizeof sequence);
    return sequence;
  }

  // Waits until the path answers at all (a relay that is still starting).
  bool ready() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      send(UINT64_MAX);
      if (receive(100) == UINT64_MAX) {
        while (receive(20)) {
        }
        return true;
      }
    }
    return false;
  }

  // Round trips with one datagram in flight; adds each time to `times`.
  void sample_latency(std::size_t round_trips, std::vector<std::uint64_t>& times,
                      std::size_t& lost) {
    for (std::size_t i = 0; i < round_trips; ++i) {
      const auto sequence = next_sequence_++;
      const auto start = now_ns();
      send(sequence);
      std::optional<std::uint64_t> reply;
      do {
        reply = receive();
      } while (reply && *reply != sequence); // a reply given up on earlier
      if (!reply) {
        ++lost;
        continue;
      }
      times.push_back(now_ns() - start);
    }
  }

  // Sends `datagrams` keeping WINDOW in flight; a silence of the patience counts what is
  // in flight as lost and the window is refilled.
  void sample_throughput(std::size_t datagrams, Throughput& into) {
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t in_flight = 0;
    const auto start = now_ns();
    while (sent < datagrams || in_flight > 0) {
      while (in_flight < WINDOW && sent < datagrams) {
        send(next_sequence_++);
        ++sent;
        ++in_flight;
      }
      if (receive()) {
        ++received;
        in_flight = in_flight > 0 ? in_flight - 1 : 0;
      } else {
        in_flight = 0;
      }
    }
    into.seconds += static_cast<double>(now_ns() - start) / 1e9;
    while (receive(20))
      ++received; // late replies still count as delivered
    into.sent += sent;
    into.received += std::min(received, sent);
  }

  [[nodiscard]] int fd() const { return socket_.fd(); }

private:
  Socket socket_;
  sockaddr_in target_;
  std::uint64_t next_sequence_ = 0;
  int patience_ms_ = 0; // none set: recv would block for ever
};

// The quantiles of `times` (sorted here) and the count of round trips lost.
inline Latency summarize(std::vector<std::uint64_t>& times, std::size_t lost) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    if (times.empty()) return std::uint64_t{0};
    return times[std::min(times.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(times.size())))];
  };
  return {at(0.50), at(0.99), at(0.999), lost};
}

} // namespace tesk::bench
