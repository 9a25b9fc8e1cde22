// The keep-awake switch over the real logind inhibitor, against a stand-in logind on a private
// bus: what a refusing logind costs, frame after frame.
#include "tesk/app/keep_awake.hpp"

#include "stand_in_logind.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tesk::app {
namespace {

using namespace std::chrono_literals;
using platform::testing::connections;
using platform::testing::PrivateBus;
using platform::testing::StandInLogind;
using platform::testing::SystemBusAt;

constexpr int FRAMES_PER_SECOND = 60; // a window redrawn while the mouse moves

TEST(KeepAwakeOverLogind, ARefusingLogindIsAskedOncePerRetryPeriodOverOneConnection) {
  PrivateBus bus;
  const SystemBusAt system_bus(bus.address());
  const StandInLogind logind(bus.address(), {.refuse_all = true});
  auto now = std::chrono::steady_clock::time_point(1h);
  KeepAwake keep_awake(platform::system_power_requests(), [&] { return now; });

  const auto start = now;
  for (; now < start + RETRY_AFTER_REFUSAL; now += 1000ms / FRAMES_PER_SECOND)
    keep_awake.refresh();
  EXPECT_EQ(keep_awake.status(), PowerStatus::Refused);
  EXPECT_EQ(logind.calls().size(), 2U) << "one full request and one fallback";

  now += RETRY_AFTER_REFUSAL;
  keep_awake.refresh();
  keep_awake.refresh();
  EXPECT_EQ(logind.calls().size(), 4U) << "asked again once the period is over";
  EXPECT_EQ(connections(logind.calls()), 1U);
}

} // namespace
} // namespace tesk::app
