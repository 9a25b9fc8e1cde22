// The delaying server and the paced consoles of the relay benchmark (see game_pace.hpp).
#include "game_pace.hpp"

#include <algorithm>
#include <array>
#include <deque>

namespace tesk::bench {
namespace {

constexpr std::size_t MAX_DATAGRAM = 2048;               // bytes kept per datagram
constexpr std::uint64_t STOP_CHECK_NS = 50'000'000;      // the server notices stop
constexpr std::uint64_t LATE_REPLY_NS = 200'000'000;     // a reply later counts lost
constexpr std::uint64_t READY_PATIENCE_NS = 500'000'000; // per attempt in ready()
constexpr std::uint64_t READY_MARK = UINT64_MAX;         // a ready() datagram's stamp

// Splits off whole seconds, since tv_nsec must stay below one second: 1,500,000,000 ns becomes 1 s
// and 500,000,000 ns.
timespec to_timespec(std::uint64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000U), static_cast<long>(ns % 1'000'000'000U)};
}

// Waits until one of `entries` is readable or `ns` pass.
int wait_readable(std::vector<pollfd>& entries, std::uint64_t ns) {
  for (auto& entry : entries)
    entry.revents = 0;
  // ppoll takes nanoseconds where poll takes whole milliseconds, so a wait can end close to a due
  // time.
  const auto timeout = to_timespec(ns);
  return ::ppoll(entries.data(), entries.size(), &timeout, nullptr);
}

} // namespace

// The thread sees the flag after its current wait, so the join may take up to 50 ms, or until the
// next answer is due. Answers still held then are dropped.
DelayedEcho::~DelayedEcho() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void DelayedEcho::start() {
  thread_ = std::thread([this] { serve(); });
}

// Alternates between sending the answers that are due and sleeping until the next one is, or until
// a datagram comes in.
void DelayedEcho::serve() {
  struct Held {
    std::uint64_t due_ns;
    sockaddr_in peer;
    std::size_t size;
    std::array<char, MAX_DATAGRAM> bytes;
  };
  std::deque<Held> held; // in order of arrival, so in order of due time
  std::vector<pollfd> entry{{socket_.fd(), POLLIN, 0}};
  while (!stop_) {
    auto now = now_ns();
    while (!held.empty() && held.front().due_ns <= now) {
      const auto& answer = held.front();
      ::sendto(socket_.fd(), answer.bytes.data(), answer.size, 0,
               reinterpret_cast<const sockaddr*>(&answer.peer), sizeof answer.peer);
      held.pop_front();
    }
    // Cannot wrap below zero: the loop above, using the same `now`, left only a front that is due
    // later.
    const auto wait = held.empty() ? STOP_CHECK_NS : held.front().due_ns - now;
    if (wait_readable(entry, wait) <= 0) continue;
    // Read again because the wait may have been long; a stale time would shorten the delay.
    // Datagrams drained together share this arrival time.
    now = now_ns();
    for (;;) {
      Held datagram{};
      socklen_t peer_size = sizeof datagram.peer;
      const ssize_t n =
          ::recvfrom(socket_.fd(), datagram.bytes.data(), datagram.bytes.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&datagram.peer), &peer_size);
      if (n < 0) break;
      datagram.size = static_cast<std::size_t>(n);
      datagram.due_ns = now + static_cast<std::uint64_t>(delay_ns_);
      held.push_back(datagram);
    }
  }
}

// The payload is at least 8 bytes, to hold the time stamp: a request for 4 gives 8.
PacedConsoles::PacedConsoles(std::uint16_t target_port, std::size_t count, std::size_t payload)
    : target_(loopback(target_port)), payload_(std::max(payload, sizeof(std::uint64_t))) {
  consoles_.resize(count);
}

void PacedConsoles::send(std::size_t console) {
  std::array<char, MAX_DATAGRAM> datagram{};
  // The send time travels in the datagram and comes back in the echo, so no table of datagrams in
  // flight is needed and replies may come in any order.
  const auto stamp = now_ns();
  std::memcpy(datagram.data(), &stamp, sizeof stamp);
  ::sendto(consoles_[console].fd(), datagram.data(), std::min(payload_, datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
}

// Empties the console's socket without blocking. Replies too short for a stamp and late answers to
// ready() are left out of the figures.
void PacedConsoles::receive_all(std::size_t console, PacedTraffic& into) {
  std::array<char, MAX_DATAGRAM> reply{};
  for (;;) {
    const ssize_t n = ::recv(consoles_[console].fd(), reply.data(), reply.size(), MSG_DONTWAIT);
    if (n < 0) return;
    if (n < static_cast<ssize_t>(sizeof(std::uint64_t))) continue;
    std::uint64_t stamp = 0;
    std::memcpy(&stamp, reply.data(), sizeof stamp);
    if (stamp == READY_MARK) continue;
    ++into.received;
    into.round_trips_ns.push_back(now_ns() - stamp);
  }
}

// Takes the consoles one by one, with up to ten attempts of 500 ms each, so a silent path fails
// after about 5 s at its first console.
bool PacedConsoles::ready() {
  std::array<char, MAX_DATAGRAM> datagram{};
  std::memcpy(datagram.data(), &READY_MARK, sizeof READY_MARK);
  std::array<char, MAX_DATAGRAM> reply{};
  for (auto& console : consoles_) {
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
      ::sendto(console.fd(), datagram.data(), payload_, 0,
               reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
      const auto deadline = now_ns() + READY_PATIENCE_NS;
      while (!answered && now_ns() < deadline) {
        if (!readable(console.fd(), 10)) continue;
        answered = ::recv(console.fd(), reply.data(), reply.size(), MSG_DONTWAIT) > 0;
      }
    }
    if (!answered) return false;
    // Ends once the socket has been quiet for 50 ms.
    while (readable(console.fd(), 50)) // answers to earlier attempts
      (void)::recv(console.fd(), reply.data(), reply.size(), MSG_DONTWAIT);
  }
  return true;
}

void PacedConsoles::run(std::chrono::milliseconds length, PacedTraffic& into) {
  const auto interval = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(GAME_INTERVAL).count());
  // For the 10 ms interval, 8 to 12 ms.
  std::uniform_int_distribution<std::uint64_t> jitter(interval * 4 / 5, interval * 6 / 5);
  const auto start = now_ns();
  const auto end =
      start + static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(length).count());
  std::vector<std::uint64_t> next(consoles_.size());
  // With four consoles the first sends fall at 0, 2.5, 5 and 7.5 ms.
  for (std::size_t i = 0; i < next.size(); ++i)
    next[i] = start + interval * i / next.size();
  std::vector<pollfd> entries;
  for (const auto& console : consoles_)
    entries.push_back({console.fd(), POLLIN, 0});

  // `into` carries over from earlier runs, so this run's replies are counted from here.
  const auto received_before = into.received;
  std::size_t sent = 0;
  for (;;) {
    const auto now = now_ns();
    const auto sending = now < end;
    // Past the end, stops as soon as the replies match what was sent, or else when the 200 ms for
    // late ones are over.
    if (!sending && into.received - received_before >= sent) break;
    if (!sending && now >= end + LATE_REPLY_NS) break;
    std::uint64_t wake = end + LATE_REPLY_NS;
    for (std::size_t i = 0; sending && i < next.size(); ++i) {
      if (next[i] <= now) {
        send(i);
        ++sent;
        // Counted from the planned time, not from `now`, so that late wake-ups do not add up and
        // slow the pace. A console that has fallen behind sends one datagram per pass until it has
        // caught up.
        next[i] += jitter(random_);
      }
      wake = std::min(wake, next[i]);
    }
    // The times are unsigned, so a wake time already past must become 0 rather than a huge wait.
    if (wait_readable(entries, wake > now ? wake - now : 0) <= 0) continue;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].revents & POLLIN) != 0) receive_all(i, into);
    }
  }
  into.sent += sent;
  // Includes the wait for the last replies, not just the sending time.
  into.seconds += static_cast<double>(now_ns() - start) / 1e9;
}

} // namespace tesk::bench
