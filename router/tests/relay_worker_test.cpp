#include "tesk/router/relay_worker.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <random>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <time.h>
#endif

namespace tesk::router {
namespace {

using namespace std::chrono_literals;

// Runs `work` on the worker's thread and waits for its result.
template <typename Work> auto on_worker(asio::io_context& context, Work work) {
  std::promise<decltype(work())> result;
  auto future = result.get_future();
  asio::post(context, [&] { result.set_value(work()); });
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << "the worker did not run the work";
  return future.get();
}

TEST(RelayWorker, RunsWorkPostedFromOtherThreadsAfterSleepingAndReturnsWhenStopped) {
  asio::io_context context(1);
  auto keep = asio::make_work_guard(context);
  std::thread worker([&] { run_relay_worker(context); });

  const auto worker_id = on_worker(context, [] { return std::this_thread::get_id(); });
  EXPECT_NE(worker_id, std::this_thread::get_id());
  std::this_thread::sleep_for(50ms); // long past the polling while: the worker sleeps
  EXPECT_EQ(on_worker(context, [] { return 7; }), 7);

  // A timer is work too: the worker wakes for it without anything posted.
  asio::steady_timer timer(context, 20ms);
  std::promise<void> fired;
  timer.async_wait([&](std::error_code) { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

  context.stop();
  worker.join(); // returns: a hang here fails the test by its timeout
}

TEST(RelayWorker, ReturnsWhenItsContextRunsOutOfWork) {
  asio::io_context context(1);
  int ran = 0;
  asio::post(context, [&] { ++ran; });
  run_relay_worker(context);
  EXPECT_EQ(ran, 1);
}

#ifndef _WIN32
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(RelayWorker, AnIdleWorkerSleepsInsteadOfPolling) {
  asio::io_context context(1);
  auto keep = asio::make_work_guard(context);
  std::thread worker([&] { run_relay_worker(context); });

  const double before = on_worker(context, thread_cpu_ms);
  std::this_thread::sleep_for(300ms);
  const double after = on_worker(context, thread_cpu_ms);
  // Polling all along would cost the whole 300 ms; one window of polling far less.
  EXPECT_LT(after - before, 30.0) << "the worker kept polling while idle";

  context.stop();
  worker.join();
}
#endif

// ---- the rule that decides between polling and sleeping, on a driven clock ----

using Nanoseconds = std::chrono::nanoseconds;
constexpr Nanoseconds WORK = 3us; // what the worker spends on one datagram

// What the worker did, by the rule, between the datagrams of one stream.
struct Polling {
  Nanoseconds polled{0};  // time spent polling in all
  std::size_t caught = 0; // datagrams that a poll caught
  std::size_t slept = 0;  // datagrams that woke a sleeping worker
  Nanoseconds elapsed{0};
  [[nodiscard]] double polled_ms_per_second() const {
    return elapsed.count() > 0
               ? 1e3 * static_cast<double>(polled.count()) / static_cast<double>(elapsed.count())
               : 0.0;
  }
};

// Drives the rule as the worker does, with `arrivals` (times since the start, in order): after
// each piece of work the worker asks the rule, a microsecond at a time, whether to keep polling,
// until the next datagram comes or the rule says sleep. A datagram that came while the worker
// worked is taken at once.
Polling drive(AdaptivePoll& rule, const std::vector<Nanoseconds>& arrivals) {
  const AdaptivePoll::clock::time_point start{};
  auto free_at = start; // when the worker runs out of work
  Polling result;
  for (const auto arrival : arrivals) {
    const auto at = start + arrival;
    if (at > free_at) {
      auto now = free_at;
      while (now < at && rule.keep_polling(now))
        now += 1us;
      result.polled += std::min(now, at) - free_at;
      ++(now >= at ? result.caught : result.slept);
    } else {
      (void)rule.keep_polling(free_at); // and the work is there
    }
    free_at = std::max(free_at, at) + WORK;
    rule.work_came(free_at);
  }
  result.elapsed = free_at - start;
  return result;
}

// `consoles` consoles each sending every 10 ms (varied by up to 2 ms), and a server 20 ms away
// answering each datagram: the relay sees both, for `seconds`.
std::vector<Nanoseconds> game_pace(std::size_t consoles, int seconds, Nanoseconds from = 0ns) {
  std::minstd_rand random(19132);
  std::uniform_int_distribution<Nanoseconds::rep> interval(8'000'000, 12'000'000);
  std::vector<Nanoseconds> arrivals;
  for (std::size_t console = 0; console < consoles; ++console) {
    for (auto sent = from + Nanoseconds(random() % 10'000'000); sent < from + 1s * seconds;
         sent += Nanoseconds(interval(random))) {
      arrivals.push_back(sent);
      arrivals.push_back(sent + 20ms);
    }
  }
  std::sort(arrivals.begin(), arrivals.end());
  return arrivals;
}

// One datagram in flight to a server on the same machine: each hop answers within `hop`.
std::vector<Nanoseconds> ping_pong(std::size_t datagrams, Nanoseconds hop, Nanoseconds from = 0ns) {
  std::vector<Nanoseconds> arrivals;
  for (std::size_t i = 0; i < datagrams; ++i)
    arrivals.push_back(from + (hop + WORK) * static_cast<Nanoseconds::rep>(i));
  return arrivals;
}

TEST(AdaptivePoll, DoesNotPollAtARealGamesPace) {
  // A worker that polled after every datagram spent a window on each here: 10 ms a second for
  // one console, 40 for four. Two datagrams that meet by chance may start one poll; all such
  // polls together stay under 1 % of that.
  for (const std::size_t consoles : {1U, 4U, 8U}) {
    AdaptivePoll rule(RELAY_POLL_WINDOW);
    const auto arrivals = game_pace(consoles, 10);
    const auto polling = drive(rule, arrivals);
    const double polling_always = 1e3 * static_cast<double>(arrivals.size()) *
                                  static_cast<double>(Nanoseconds(RELAY_POLL_WINDOW).count()) /
                                  static_cast<double>(polling.elapsed.count());
    EXPECT_LT(polling.polled_ms_per_second(), polling_always / 100)
        << consoles << " console(s); polling after every datagram: " << polling_always
        << " ms per second";
    EXPECT_LT(polling.caught, polling.slept / 100 + 1) << consoles << " console(s)";
  }
}

TEST(AdaptivePoll, PollsWhileDatagramsComeCloserTogetherThanTheWindow) {
  struct Case {
    const char* what;
    Nanoseconds hop;
    bool polls;
  };
  const Case cases[] = {
      {"an echo on the same machine", 15us, true},
      // The gap counts up to the end of the work that came.
      {"just inside the window", RELAY_POLL_WINDOW - WORK - 1us, true},
      {"just outside the window", RELAY_POLL_WINDOW - WORK + 1us, false},
      {"a server on the LAN", 400us, false},
  };
  for (const auto& c : cases) {
    AdaptivePoll rule(RELAY_POLL_WINDOW);
    const auto polling = drive(rule, ping_pong(1000, c.hop));
    if (c.polls) {
      // The first datagrams wake it; from then on every one is caught.
      EXPECT_LE(polling.slept, AdaptivePoll::SHORT_GAPS_TO_POLL + 1) << c.what;
      EXPECT_GE(polling.caught, 1000 - AdaptivePoll::SHORT_GAPS_TO_POLL - 1) << c.what;
    } else {
      EXPECT_EQ(polling.polled, 0ns) << c.what;
      EXPECT_EQ(polling.caught, 0U) << c.what;
    }
  }
}

TEST(AdaptivePoll, StopsPollingAfterOneMissAndStartsAgainWhenDatagramsComeClose) {
  AdaptivePoll rule(RELAY_POLL_WINDOW);
  // Close together, then a game's pace from 1 s: one window of polling misses the first
  // datagram there, and the worker then sleeps.
  auto arrivals = ping_pong(1000, 10us);
  const auto game = game_pace(1, 2, 1s);
  arrivals.insert(arrivals.end(), game.begin(), game.end());
  // Then close together again from 4 s.
  const auto close_again = ping_pong(1000, 10us, 4s);
  arrivals.insert(arrivals.end(), close_again.begin(), close_again.end());

  const auto polling = drive(rule, arrivals);
  const auto close = static_cast<Nanoseconds::rep>(1000 * (10us + WORK).count());
  EXPECT_LE(polling.polled, 2 * Nanoseconds(close) + RELAY_POLL_WINDOW)
      << "it polled at the game's pace";
  EXPECT_GE(polling.caught, 2 * (1000 - AdaptivePoll::SHORT_GAPS_TO_POLL - 1));
  EXPECT_GE(polling.slept, game.size());
}

TEST(AdaptivePoll, ABurstPollsOnceAfterItsEnd) {
  // 64 datagrams 5 us apart (a console's burst, or replies to it), then 10 ms of silence, ten
  // times: each silence costs at most one window.
  std::vector<Nanoseconds> arrivals;
  for (int burst = 0; burst < 10; ++burst) {
    for (int i = 0; i < 64; ++i)
      arrivals.push_back(10ms * burst + 5us * i);
  }
  AdaptivePoll rule(RELAY_POLL_WINDOW);
  const auto polling = drive(rule, arrivals);
  EXPECT_LE(polling.polled, 10 * (RELAY_POLL_WINDOW + 64 * 5us));
  EXPECT_GE(polling.slept, 10U);
}

TEST(AdaptivePoll, AZeroWindowNeverPolls) {
  AdaptivePoll rule(0ns);
  const auto polling = drive(rule, ping_pong(100, 1us));
  EXPECT_EQ(polling.polled, 0ns);
  EXPECT_EQ(polling.caught, 0U);
}

} // namespace
} // namespace tesk::router
