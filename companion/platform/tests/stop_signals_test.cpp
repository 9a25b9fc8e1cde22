/*
 * Raises SIGINT and SIGTERM in the test process itself, one per parameter, and checks that the
 * callback given to StopSignals runs instead of the default action.
 */
#include "tesk/platform/stop_signals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

namespace tesk::platform {
namespace {

class StopSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalsTest, CallsBackInsteadOfEndingTheProcess) {
  std::promise<void> stopped;
  auto called = stopped.get_future();
  StopSignals signals([&stopped] { stopped.set_value(); });

  ASSERT_EQ(std::raise(GetParam()), 0);
  // Waits at most 5 s, so a callback that never comes fails the test instead of hanging it.
  EXPECT_EQ(called.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return signal.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

} // namespace
} // namespace tesk::platform
