/*
 * Checks when the keep-awake switch asks the power interface for something and when it lets go,
 * using a fake that counts calls and a clock moved by hand. Each refresh() stands for one drawn
 * frame. An accepted request is repeated on every refresh, a refused one waits for
 * RETRY_AFTER_REFUSAL, and the release comes from switching off or from destruction. The log
 * outlives the switch in each test, so its counters can be read afterwards.
 */
#include "tesk/app/keep_awake.hpp"

#include "fake_power.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace tesk::app {
namespace {

using testing::fake_power;
using testing::PowerLog;

constexpr int FRAMES = 3;

struct Outcome {
  const char* name;
  bool accept_full;
  bool accept_fallback;
  PowerStatus status;
  // The two numbers below give the expected counts: asks so far times fallbacks_per_ask is the
  // fallback count.
  bool asks_every_frame; // else only once within RETRY_AFTER_REFUSAL
  int fallbacks_per_ask;
};

// A clock that moves only when told.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  KeepAwake::Clock reader() {
    // The returned clock points back at this object, so the ManualClock has to be declared before
    // the KeepAwake that reads it.
    return [this] { return now; };
  }
};

class KeepAwakeRefresh : public ::testing::TestWithParam<Outcome> {};

TEST_P(KeepAwakeRefresh, AsksFullFirstThenTheFallback) {
  const Outcome& outcome = GetParam();
  PowerLog log{.accept_full = outcome.accept_full, .accept_fallback = outcome.accept_fallback};
  ManualClock clock;
  KeepAwake keep_awake(fake_power(log), clock.reader());
  EXPECT_EQ(keep_awake.status(), PowerStatus::NotRequested);

  for (int frame = 1; frame <= FRAMES; ++frame) {
    keep_awake.refresh();
    clock.now += std::chrono::milliseconds(16);
    // After three frames FullAccepted has 3 full requests and no fallback, OnlyFallbackAccepted
    // has 3 and 3, and BothRefused stays at 1 and 1, as only 32 ms have passed by its last
    // refresh.
    const int asks = outcome.asks_every_frame ? frame : 1;
    EXPECT_EQ(keep_awake.status(), outcome.status);
    EXPECT_EQ(log.full, asks);
    EXPECT_EQ(log.fallback, asks * outcome.fallbacks_per_ask);
  }
  EXPECT_EQ(log.release, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KeepAwakeRefresh,
    ::testing::Values(Outcome{"FullAccepted", true, false, PowerStatus::Held, true, 0},
                      Outcome{"OnlyFallbackAccepted", false, true, PowerStatus::Held, true, 1},
                      Outcome{"BothRefused", false, false, PowerStatus::Refused, false, 1}),
    [](const ::testing::TestParamInfo<Outcome>& outcome) { return outcome.param.name; });

TEST(KeepAwake, ARefusalIsAskedAgainOnlyAfterTheRetryPeriod) {
  PowerLog log{.accept_full = false, .accept_fallback = false};
  ManualClock clock;
  KeepAwake keep_awake(fake_power(log), clock.reader());
  keep_awake.refresh();
  ASSERT_EQ(log.full, 1);

  const auto start = clock.now;
  // Refreshes at 0 ms, 250 ms and so on, all before the period ends; the loop leaves the clock at
  // its end or just past it.
  for (; clock.now < start + RETRY_AFTER_REFUSAL; clock.now += std::chrono::milliseconds(250))
    keep_awake.refresh(); // a busy window: four frames a second
  EXPECT_EQ(log.full, 1);
  EXPECT_EQ(log.fallback, 1);
  EXPECT_EQ(keep_awake.status(), PowerStatus::Refused) << "still shown as refused meanwhile";

  keep_awake.refresh(); // the period is over
  EXPECT_EQ(log.full, 2);
  EXPECT_EQ(log.fallback, 2);

  log.accept_fallback = true; // the system gives in: from then on asked every frame again
  // The second refusal started a new period, so the clock has to move again before the changed
  // answer can be seen.
  clock.now += RETRY_AFTER_REFUSAL;
  keep_awake.refresh();
  EXPECT_EQ(keep_awake.status(), PowerStatus::Held);
  keep_awake.refresh();
  // One at the start, one after the first period, one that was accepted through the fallback, and
  // one more with the clock standing still.
  EXPECT_EQ(log.full, 4);
  EXPECT_EQ(log.fallback, 4);
}

TEST(KeepAwake, ClearingReleasesOnceAndStopsAsking) {
  PowerLog log;
  KeepAwake keep_awake(fake_power(log));
  keep_awake.refresh();

  keep_awake.set_enabled(false);
  // The release comes from set_enabled itself, without waiting for a refresh.
  EXPECT_EQ(log.release, 1);
  EXPECT_EQ(keep_awake.status(), PowerStatus::NotRequested);

  for (int frame = 0; frame < FRAMES; ++frame)
    keep_awake.refresh();
  keep_awake.set_enabled(false); // no change, no call
  EXPECT_EQ(log.full, 1);
  EXPECT_EQ(log.release, 1);
  EXPECT_EQ(keep_awake.status(), PowerStatus::NotRequested);
}

TEST(KeepAwake, TickingAgainWaitsForTheNextRefresh) {
  PowerLog log{.accept_full = false, .accept_fallback = false};
  KeepAwake keep_awake(fake_power(log));
  keep_awake.refresh();
  keep_awake.set_enabled(false);

  keep_awake.set_enabled(true);
  EXPECT_TRUE(keep_awake.enabled());
  EXPECT_EQ(keep_awake.status(), PowerStatus::NotRequested);
  EXPECT_EQ(log.full, 1);

  keep_awake.refresh();
  EXPECT_EQ(keep_awake.status(), PowerStatus::Refused);
  // The second request comes without the retry period having passed: switching off and on again
  // drops the wait as well as the status.
  EXPECT_EQ(log.full, 2);
}

TEST(KeepAwake, ReleasesOnDestructionOnlyWhenOn) {
  struct Case {
    bool switched_off;
    bool refused;
    int releases_at_destruction;
  };
  // A refused switch that is still on releases too; only switching off beforehand makes the
  // destructor silent.
  for (const Case& c : {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 0}}) {
    PowerLog log{.accept_full = !c.refused, .accept_fallback = !c.refused};
    int before = 0;
    {
      KeepAwake keep_awake(fake_power(log));
      keep_awake.refresh();
      if (c.switched_off) keep_awake.set_enabled(false);
      // Read before the destructor runs, so the release made by switching off is left out: in the
      // last case 1 - 1 gives 0.
      before = log.release;
    }
    EXPECT_EQ(log.release - before, c.releases_at_destruction)
        << "switched off " << c.switched_off << ", refused " << c.refused;
  }
}

TEST(KeepAwake, AMovedFromSwitchReleasesNothing) {
  PowerLog log;
  std::optional<KeepAwake> first(std::in_place, fake_power(log));
  first->refresh();
  {
    KeepAwake second(std::move(*first));
    // Moving out of the optional leaves it engaged, so this runs the destructor of the moved-from
    // switch. The one release comes when `second` goes out of scope.
    first.reset();
    EXPECT_EQ(log.release, 0);
  }
  EXPECT_EQ(log.release, 1);
}

} // namespace
} // namespace tesk::app
