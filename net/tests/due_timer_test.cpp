// The parked timer: a sleep ends when its time is due, or at once when woken while parked.
#include "tesk/net/due_timer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace tesk::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DueTimer, SleepsUntilTheDueTimeOnTheCallersClockOrUntilWoken) {
  asio::io_context context;
  DueTimer timer(context.get_executor());
  std::optional<bool> due_ended;
  std::optional<bool> parked_ended;
  Clock::duration slept{};
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        // A caller's clock at its own time: due 30 ms after its `now`, whatever the real time.
        const Clock::time_point own_now{};
        const auto started = Clock::now();
        due_ended = co_await timer.sleep(own_now + 30ms, own_now);
        slept = Clock::now() - started;
        parked_ended = co_await timer.sleep(std::nullopt, Clock::now()); // parked
      },
      asio::detached);
  context.run_for(200ms);
  EXPECT_EQ(due_ended, true);
  EXPECT_GE(slept, 30ms);
  EXPECT_FALSE(parked_ended.has_value()) << "a parked sleep ends only when woken";
  asio::post(context, [&] { timer.wake(); });
  context.restart();
  context.run_for(200ms);
  EXPECT_EQ(parked_ended, true);
}

} // namespace
} // namespace tesk::net
