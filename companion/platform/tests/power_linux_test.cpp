// The logind inhibitor, against a private bus with a stand-in login1 manager.
#include "stand_in_logind.hpp"
#include "tesk/platform/power.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;
using testing::connections;
using testing::PrivateBus;
using testing::StandInLogind;
using testing::SystemBusAt;

constexpr int FRAMES = 5; // refreshes while the switch stays on

class LogindInhibitor : public ::testing::Test {
protected:
  void serve(StandInLogind::Options options = {}) { logind_.emplace(bus_.address(), options); }

  // The order of these members matters: system_bus_ needs bus_'s address when it is built, and
  // logind_, destroyed first, leaves the bus while its daemon still runs.
  PrivateBus bus_;
  SystemBusAt system_bus_{bus_.address()};
  std::optional<StandInLogind> logind_;
};

TEST_F(LogindInhibitor, TakesOneLockKeepsItAcrossFramesAndClosesItOnRelease) {
  serve();
  auto power = system_power_requests();

  for (int frame = 0; frame < FRAMES; ++frame)
    EXPECT_TRUE(power->request(PowerRequest::Full));

  // A copy taken at this moment; later calls do not show up in it, which is why logind_ is asked
  // again further down.
  auto calls = logind_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "sleep:idle");
  EXPECT_EQ(calls[0].who, "tesk companion");
  EXPECT_EQ(calls[0].mode, "block");
  EXPECT_FALSE(calls[0].why.empty());
  EXPECT_TRUE(logind_->lock_open(0));

  // Release has no message of its own on the bus: its effect shows as the lock's pipe closing,
  // which may take a moment, hence the wait.
  EXPECT_TRUE(power->request(PowerRequest::Release));
  EXPECT_TRUE(logind_->lock_closed_within(0, 2s));

  // Switched on again: a new lock, over the same connection.
  EXPECT_TRUE(power->request(PowerRequest::Full));
  ASSERT_EQ(logind_->calls().size(), 2u);
  EXPECT_TRUE(logind_->lock_open(1));
  EXPECT_EQ(connections(logind_->calls()), 1u);
}

TEST_F(LogindInhibitor, FallsBackToSleepOnlyWhenIdleIsRefused) {
  serve({.refuse_idle = true});
  auto power = system_power_requests();

  for (int frame = 0; frame < FRAMES; ++frame) {
    // Full keeps answering false while the fallback is held, yet only the first frame's attempt
    // reaches logind, as the two recorded calls show.
    EXPECT_FALSE(power->request(PowerRequest::Full));
    EXPECT_TRUE(power->request(PowerRequest::Fallback));
  }

  const auto calls = logind_->calls();
  ASSERT_EQ(calls.size(), 2u); // one refused full request, one held fallback
  EXPECT_EQ(calls[0].what, "sleep:idle");
  EXPECT_EQ(calls[1].what, "sleep");
  // Locks are numbered by call, and call 0 was refused, so the held one has index 1.
  EXPECT_TRUE(logind_->lock_open(1));
  EXPECT_EQ(connections(calls), 1u);
}

TEST_F(LogindInhibitor, EveryRefusedRequestIsOneCallOverTheOneConnection) {
  serve({.refuse_all = true});
  auto power = system_power_requests();

  for (int frame = 0; frame < FRAMES; ++frame) {
    EXPECT_FALSE(power->request(PowerRequest::Full));
    EXPECT_FALSE(power->request(PowerRequest::Fallback));
  }

  const auto calls = logind_->calls();
  // With nothing held, each request asks again: 5 frames of two requests make 10 calls, where a
  // held lock would have stopped the repetition.
  EXPECT_EQ(calls.size(), 2u * FRAMES);
  EXPECT_EQ(connections(calls), 1u);
}

TEST_F(LogindInhibitor, ClosesTheLockWhenDestroyed) {
  serve();
  auto power = system_power_requests();
  ASSERT_TRUE(power->request(PowerRequest::Full));
  ASSERT_TRUE(logind_->lock_open(0));

  // No Release comes first, so destruction alone has to close the descriptor.
  power.reset();
  EXPECT_TRUE(logind_->lock_closed_within(0, 2s));
}

TEST_F(LogindInhibitor, RefusesBothFormsWhenNoLogindIsOnTheBus) {
  // The bus runs but login1 has no owner yet. The same object is used after serve(), so an early
  // failure must not be remembered for good.
  auto power = system_power_requests();
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(power->request(PowerRequest::Full));
    EXPECT_FALSE(power->request(PowerRequest::Fallback));
  }

  // logind appears later: the next frame's request is held.
  serve();
  EXPECT_TRUE(power->request(PowerRequest::Full));
  EXPECT_EQ(logind_->calls().size(), 1u);
}

TEST(LogindInhibitorWithoutBus, RefusesBothForms) {
  // No socket exists at this path, so even connecting fails. Release still succeeds, as there is
  // nothing to give back.
  SystemBusAt nowhere("unix:path=/nonexistent/tesk-no-bus");
  auto power = system_power_requests();
  EXPECT_FALSE(power->request(PowerRequest::Full));
  EXPECT_FALSE(power->request(PowerRequest::Fallback));
  EXPECT_TRUE(power->request(PowerRequest::Release));
}

// On Linux it is logind that answers, never Windows: the texts name who refused and what to check.
TEST(LogindTexts, NameTheSystemsPowerManager) {
  const auto& texts = power_texts();
  for (const auto text : {texts.refused, texts.asks}) {
    EXPECT_NE(text.find("power manager (logind)"), std::string_view::npos) << text;
    EXPECT_EQ(text.find("Windows"), std::string_view::npos) << text;
  }
  EXPECT_NE(texts.refused.find("refused"), std::string_view::npos);
}

} // namespace
} // namespace tesk::platform
