// The thread that runs the relay's sockets. Waking a sleeping thread can cost more than a hop
// through the relay does, so while datagrams come close together (a console and a server on
// the same machine or network, a burst) the worker polls for a short while after its work
// runs out: the next datagram that comes within that while is handled at once. At a real
// game's pace, with the server milliseconds away, a poll would never catch the next datagram
// and would only burn CPU: the worker then sleeps as soon as its work runs out. An idle relay
// sleeps and costs nothing.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>

namespace tesk::router {

// How long the relay's worker polls after its work runs out, while it polls at all.
inline constexpr std::chrono::microseconds RELAY_POLL_WINDOW{50};

// The rule that decides whether the worker polls or sleeps when its work runs out. It measures
// each gap from the end of one piece of work to the end of the next, whether the worker polled
// or slept meanwhile, and polls only after SHORT_GAPS_TO_POLL gaps in a row were shorter than
// the window: those are the gaps a poll catches. One gap at least as long as the window (the
// poll would have missed) ends the polling. Two datagrams that meet by chance at a game's pace
// do not start it.
class AdaptivePoll {
public:
  using clock = std::chrono::steady_clock;
  static constexpr std::uint32_t SHORT_GAPS_TO_POLL = 2;

  explicit AdaptivePoll(std::chrono::nanoseconds window) : window_(window) {}

  // The worker is out of work, or may be, at `now`. True while it should keep polling; false
  // when it should sleep until work comes. The first call after work marks the start of the gap.
  bool keep_polling(clock::time_point now) {
    if (!waiting_) {
      waiting_ = true;
      out_of_work_since_ = now;
    }
    return short_gaps_ >= SHORT_GAPS_TO_POLL && now - out_of_work_since_ < window_;
  }

  // Work came, and ran, by `now` after the worker had asked keep_polling.
  void work_came(clock::time_point now) {
    if (!waiting_) return;
    waiting_ = false;
    if (now - out_of_work_since_ < window_) {
      if (short_gaps_ < SHORT_GAPS_TO_POLL) ++short_gaps_;
    } else {
      short_gaps_ = 0;
    }
  }

private:
  std::chrono::nanoseconds window_;
  bool waiting_ = false;
  clock::time_point out_of_work_since_{};
  std::uint32_t short_gaps_ = 0; // in a row, up to SHORT_GAPS_TO_POLL
};

// Runs `context` on the calling thread until it is stopped or runs out of work, polling by
// the rule above with `window` (zero: never polls). Meant for a context that this one
// thread runs alone (concurrency hint 1); other threads may still post to it.
void run_relay_worker(asio::io_context& context,
                      std::chrono::microseconds window = RELAY_POLL_WINDOW);

} // namespace tesk::router
