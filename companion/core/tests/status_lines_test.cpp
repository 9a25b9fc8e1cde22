/*
 * Checks the one-line summary of a ServiceState and the comparison of two states that decides what
 * is printed. The comparison tests copy a state, change the copy and pass both to status_lines,
 * which yields an optional summary and the activity lines added in between. Summary and activity
 * are independent: changing a field adds no activity line.
 */
#include "tesk/core/status_lines.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

// The baseline sets every field that the table below changes, apart from last_error, to a
// different value than the table does, so each change is a real one.
ServiceState reachable_state() {
  ServiceState s;
  s.reachable = true;
  s.latency_ms = 12;
  s.server_name = "Dedicated Server";
  s.server_version = "1.21.0";
  s.players_online = 3;
  s.players_max = 10;
  s.consoles = 1;
  return s;
}

TEST(Describe, SummarisesTheShownFields) {
  EXPECT_EQ(describe(reachable_state()),
            "reachable (12 ms), server \"Dedicated Server\", version 1.21.0, 3/10 players, "
            "1 console");
  // A state with nothing filled in shows "-" for the version but empty quotes for the name, and
  // counts zero consoles in the plural.
  ServiceState down;
  down.last_error = "probe timed out";
  EXPECT_EQ(describe(down),
            "unreachable, server \"\", version -, 0/0 players, 0 consoles, last error: probe "
            "timed out");
  // The name is data, never a format string: braces and percent signs must come out as they went
  // in.
  auto odd = reachable_state();
  odd.server_name = "{} %s%n";
  EXPECT_EQ(describe(odd), "reachable (12 ms), server \"{} %s%n\", version 1.21.0, 3/10 players, "
                           "1 console");
}

TEST(StatusLines, SummaryOnlyWhenAShownFieldOtherThanLatencyChanged) {
  struct Case {
    const char* name;
    std::function<void(ServiceState&)> change;
    bool summary;
  };
  // Latency is part of describe's text, so going from 12 to 40 ms alters that text and still
  // yields no summary. Comparing two describe results would therefore not do as the test for a
  // change.
  const std::vector<Case> cases = {
      {"nothing", [](ServiceState&) {}, false},
      {"latency only", [](ServiceState& s) { s.latency_ms = 40; }, false},
      {"reachability",
       [](ServiceState& s) {
         s.reachable = false;
         s.latency_ms.reset();
       },
       true},
      {"error", [](ServiceState& s) { s.last_error = "probe recv"; }, true},
      {"name", [](ServiceState& s) { s.server_name = "B"; }, true},
      {"version", [](ServiceState& s) { s.server_version = "1.21.1"; }, true},
      {"players online", [](ServiceState& s) { s.players_online = 4; }, true},
      {"player limit", [](ServiceState& s) { s.players_max = 20; }, true},
      {"consoles", [](ServiceState& s) { s.consoles = 2; }, true},
  };
  for (const auto& c : cases) {
    const auto before = reachable_state();
    auto now = before;
    c.change(now);
    const auto lines = status_lines(before, now);
    EXPECT_EQ(lines.status.has_value(), c.summary) << c.name;
    // EXPECT_EQ does not stop the test, so an absent summary must be caught here before it is
    // dereferenced.
    if (lines.status) {
      EXPECT_EQ(*lines.status, describe(now)) << c.name;
    }
    EXPECT_TRUE(lines.activity.empty()) << c.name;
  }
}

TEST(StatusLines, ActivityLinesAppendedSinceTheLastLook) {
  ServiceState before;
  before.push_log("beacon listening on 0.0.0.0:19132");
  auto now = before;
  // Two equal lines in a row are both reported; the new ones are found by count, not by content.
  now.push_log("server reachable (1.0)");
  now.push_log("server reachable (1.0)");
  EXPECT_EQ(status_lines(before, now).activity,
            (std::vector<std::string>{"server reachable (1.0)", "server reachable (1.0)"}));

  // At capacity the list no longer grows, but the count of appended lines does.
  ServiceState full;
  for (std::size_t i = 0; i < LOG_CAPACITY; ++i)
    full.push_log("old");
  // The copy takes over the count of appended lines too, so only the two pushes below separate the
  // states and no "old" line is reported again.
  auto later = full;
  later.push_log("new 1");
  later.push_log("new 2");
  EXPECT_EQ(status_lines(full, later).activity, (std::vector<std::string>{"new 1", "new 2"}));
}

} // namespace
} // namespace tesk::core
