/*
 * Covers the state the service publishes: its initial values, its bounded log, and snapshots that
 * stay independent of later updates.
 */
#include "tesk/core/service_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesk::core {
namespace {

TEST(ServiceState, SnapshotBeforeAnyWriteShowsTheInitialValues) {
  const SharedState shared;
  const auto state = shared.snapshot();
  EXPECT_FALSE(state.reachable);
  EXPECT_FALSE(state.latency_ms);
  EXPECT_EQ(state.server_name, "");
  EXPECT_EQ(state.server_version, "");
  EXPECT_EQ(state.players_online, 0U);
  EXPECT_EQ(state.players_max, 0U);
  EXPECT_EQ(state.consoles, 0U);
  EXPECT_FALSE(state.last_error);
  EXPECT_TRUE(state.log.empty());
}

TEST(ServiceState, LogKeepsTheNewestLinesUpToCapacity) {
  ServiceState state;
  for (int i = 1; i <= 201; ++i)
    state.push_log("line " + std::to_string(i));
  ASSERT_EQ(state.log.size(), LOG_CAPACITY);
  EXPECT_EQ(state.log.front(), "line 2");
  EXPECT_EQ(state.log.back(), "line 201");
  // Counts lines ever pushed, so it keeps rising after the log is full.
  EXPECT_EQ(state.log_appended, 201U);
}

TEST(ServiceState, SnapshotIsACopyOfOneMoment) {
  SharedState shared;
  shared.update([](ServiceState& s) {
    s.consoles = 3;
    s.push_log("same");
    s.push_log("same");
  });
  auto copy = shared.snapshot();
  shared.update([](ServiceState& s) { s.consoles = 4; });
  EXPECT_EQ(copy.consoles, 3U);
  // Equal lines in a row are both kept, not merged.
  EXPECT_EQ(copy.log, (std::deque<std::string>{"same", "same"}));
  EXPECT_EQ(shared.snapshot().consoles, 4U);
}

} // namespace
} // namespace tesk::core
