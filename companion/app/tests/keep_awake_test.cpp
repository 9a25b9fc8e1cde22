#include "tesk/app/keep_awake.hpp"

#include "fake_power.hpp"

#include <gtest/gtest.h>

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
  int fallbacks_per_frame;
};

class KeepAwakeRefresh : public ::testing::TestWithParam<Outcome> {};

TEST_P(KeepAwakeRefresh, AsksEveryFrameFullFirstThenTheFallback) {
  const Outcome& outcome = GetParam();
  PowerLog log{.accept_full = outcome.accept_full, .accept_fallback = outcome.accept_fallback};
  KeepAwake keep_awake(fake_power(log));
  EXPECT_EQ(keep_awake.status(), PowerStatus::NotRequested);

  for (int frame = 1; frame <= FRAMES; ++frame) {
    keep_awake.refresh();
    EXPECT_EQ(keep_awake.status(), outcome.status);
    EXPECT_EQ(log.full, frame);
    EXPECT_EQ(log.fallback, frame * outcome.fallbacks_per_frame);
  }
  EXPECT_EQ(log.release, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KeepAwakeRefresh,
    ::testing::Values(Outcome{"FullAccepted", true, false, PowerStatus::Held, 0},
                      Outcome{"OnlyFallbackAccepted", false, true, PowerStatus::Held, 1},
                      Outcome{"BothRefused", false, false, PowerStatus::Refused, 1}),
    [](const ::testing::TestParamInfo<Outcome>& outcome) { return outcome.param.name; });

TEST(KeepAwake, ClearingReleasesOnceAndStopsAsking) {
  PowerLog log;
  KeepAwake keep_awake(fake_power(log));
  keep_awake.refresh();

  keep_awake.set_enabled(false);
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
  EXPECT_EQ(log.full, 2);
}

TEST(KeepAwake, ReleasesOnDestructionOnlyWhenOn) {
  struct Case {
    bool switched_off;
    bool refused;
    int releases_at_destruction;
  };
  for (const Case& c : {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 0}}) {
    PowerLog log{.accept_full = !c.refused, .accept_fallback = !c.refused};
    int before = 0;
    {
      KeepAwake keep_awake(fake_power(log));
      keep_awake.refresh();
      if (c.switched_off) keep_awake.set_enabled(false);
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
    first.reset();
    EXPECT_EQ(log.release, 0);
  }
  EXPECT_EQ(log.release, 1);
}

} // namespace
} // namespace tesk::app
