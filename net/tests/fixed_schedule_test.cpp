// The fixed schedule: no drift after a late tick, no burst of missed ticks after a pause.
#include "tesk/net/coroutine.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tesk::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct NextTickCase {
  const char* what;
  std::int64_t done;           // the tick that has just fired
  Clock::duration since_start; // when it was handled
  std::int64_t expected;
};

TEST(NextTick, KeepsTheScheduleAndSkipsOnlyAfterAPause) {
  const Clock::time_point start{};
  constexpr auto period = 5s;
  const NextTickCase cases[] = {
      {"on time: the next tick", 0, 1s, 1},
      {"a tick handled late: the next one stays due at its time", 3, 17s, 4},
      {"handled a whole period late: the next one is due now, none drifts", 3, 20s, 4},
      {"handled more than a period late: the missed one is skipped", 3, 24s, 5},
      {"paused for 100 s: the first tick after now", 0, 100s, 21},
      {"paused for 8 hours: the first tick after now", 2, 8h + 2s, 5761},
      {"paused to exactly a tick: the one after it", 0, 20s, 5},
  };
  for (const auto& c : cases) {
    const auto now = start + c.since_start;
    const auto next = next_tick(start, period, c.done, now);
    EXPECT_EQ(next, c.expected) << c.what;
    EXPECT_LE(now - (start + next * period), Clock::duration::zero())
        << c.what << ": never a tick that is already late";
  }
}

// A schedule whose thread was held for twelve periods fires once when it gets the thread back,
// then keeps its time, instead of firing the twelve missed ticks back to back.
TEST(FixedSchedule, FiresOnceAfterAPause) {
  constexpr auto period = 40ms;
  asio::io_context context;
  std::vector<Clock::time_point> ticks;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        FixedSchedule schedule(co_await asio::this_coro::executor, period);
        while (ticks.size() < 4 && co_await schedule.next()) {
          ticks.push_back(Clock::now());
          if (ticks.size() == 1) std::this_thread::sleep_for(12 * period); // the pause
        }
      },
      asio::detached);
  context.run();
  ASSERT_EQ(ticks.size(), 4U);
  // The tick after the pause fires at once; the two after it wait for ticks after that moment,
  // so a whole period passes before the second of them (without the skip: none at all).
  EXPECT_GE(ticks[3] - ticks[1], period);
}

} // namespace
} // namespace tesk::net
